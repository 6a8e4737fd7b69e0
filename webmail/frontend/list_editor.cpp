#include "webmail/frontend/list_editor.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/types.h>

#include "toolkit/files.h"
#include "toolkit/html_escape.h"
#include "toolkit/list_file_rule.h"
#include "toolkit/request.h"
#include "toolkit/response.h"
#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/list_files.h"
#include "webmail/frontend/page_frame.h"
#include "webmail/frontend/page_style.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

// Text area columns per pixel of page width, in thousandths (620, 780 and
// 1004 pixels give 60, 76 and 98 columns).
constexpr int kColumnsPerKilopixel = 98;

struct ListEditorRow {
    const char* action;
    char (WebmailSettings::*path)[kPathCapacity + 1];
    const char* heading;
};

constexpr ListEditorRow kListEditors[] = {
    {"eif", &WebmailSettings::ip_block_file, "Edit IP Blockfile"},
    {"eaf", &WebmailSettings::address_block_file, "Edit Spam Addresses"},
    {"esf", &WebmailSettings::spam_block_file, "Edit Spamfilter"},
};

void print_list_file_escaped(const char* path)
{
    std::string content;
    if (read_file_text(path, &content)) {
        print_html_escaped(content.data(), static_cast<ssize_t>(content.size()));
    }
}

}  // namespace

void render_list_editor(const RequestContext& request, const char* list_path, const char* heading)
{
    const WebmailSettings& settings = request.settings;
    const std::string path = html_escaped(list_path);
    send_page_head(kProductName, 0, settings.cache_control, settings.css_file, path.c_str(), heading, settings.raw_cgi);
    write_head_meta_lines();
    std::fputs("</head>\n", stdout);
    std::fputs("<span class=css>\n", stdout);
    std::printf("<fieldset width=\"100%%\"><legend><b>%s (%s)</b></legend>\n", heading, path.c_str());
    std::printf("<form action=\"%s?%s\" name=\"form\" method=\"post\" enctype=\"multipart/form-data\">\n",
                html_escaped(request.script_url).c_str(), html_escaped(request.raw_query).c_str());
    std::fputs("<div align=\"center\"><center>\n", stdout);
    std::fputs("<table class=htmledit border=\"1\" cellspacing=\"0\" width=\"100%\" bordercolor=\"#808080\">\n",
               stdout);
    std::fputs("<tr>\n", stdout);
    std::fputs("<td class=cellback width=\"100%\" valign=\"middle\" align=\"center\">\n", stdout);
    std::printf("<TEXTAREA wrap=OFF aria-label=\"%s\" name=\"text\" rows=\"20\" cols=\"%i\">", heading,
                request.layout.page_width * kColumnsPerKilopixel / 1000);
    print_list_file_escaped(list_path);
    std::fputs("</TEXTAREA>\n", stdout);
    std::fputs("</td>\n</tr>\n<tr>\n", stdout);
    std::fputs("<td class=cellback width=\"100%\" valign=\"middle\" align=\"center\">", stdout);
    std::fputs("<a href=\"javascript:history.back()\">Go Back</a>", stdout);
    std::fputs("&nbsp;&nbsp;&nbsp;<input TYPE=\"submit\" VALUE=\" Submit \"/>", stdout);
    std::fputs("</td>\n</tr>\n</table><p>\n", stdout);
    finish_form_page("</fieldset></span>\n");
}

int save_list_editor_post(const RequestContext& request, const char* list_path)
{
    if (!is_post_request(request) || list_path == nullptr || *list_path == '\0') {
        return 1;
    }
    PostedForm form;
    read_posted_form(&form, request.settings.max_post_bytes, fail_request);
    if (form.is_multipart && form.body.boundary[0] == '\0') {
        free_posted_form(&form);
        fail_request("Empty MIME boundary in POST");
    }
    HeapString text = nullptr;
    const bool found = posted_form_field(&form, "text", &text) == 1;
    free_posted_form(&form);
    if (!found && form.is_multipart) {
        fail_request("Error submitting updated keyword data");
    }
    if (!found) {
        return 1;
    }
    const int written = save_list_file(list_path, text, static_cast<long>(std::strlen(text)));
    heap_string_free(&text);
    if (!written) {
        fail_request("Error updating keyword file");
    }
    return 1;
}

void edit_list_file(const RequestContext& request, const char* action)
{
    for (const ListEditorRow& row : kListEditors) {
        if (strcasecmp(action, row.action) != 0) {
            continue;
        }
        const char* value = request.settings.*row.path;
        const std::string path = permitted_list_path(value, request.program_directory);
        if (path.empty() && *value != '\0') {
            refuse_list_path(value, request.log_path, request.client_address);
        }
        if (!is_post_request(request)) {
            render_list_editor(request, path.c_str(), row.heading);
        }
        save_list_editor_post(request, path.c_str());
        const std::string url = std::string(request.script_url) + "?action=setup&sess=" + request.session_token;
        send_redirect(url.c_str(), request.settings.raw_cgi);
    }
}

}  // namespace wrenly
