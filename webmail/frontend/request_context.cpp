#include "webmail/frontend/request_context.h"

#include <strings.h>

namespace wrenly {

bool is_post_request(const RequestContext& request) { return strcasecmp(request.request_method, "POST") == 0; }

}  // namespace wrenly
