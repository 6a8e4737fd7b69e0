/*
 * Writes the markup that opens and closes form pages. The caller writes the start of the head
 * before write_focus_script_and_body and its form after it; finish_form_page then closes that form
 * and ends the request.
 */
#include "webmail/frontend/page_frame.h"

#include <cstdio>

#include "webmail/frontend/page_style.h"
#include "webmail/product.h"

namespace wrenly {

void write_focus_script_and_body(const char* element)
{
    std::fputs("<SCRIPT LANGUAGE=\"JavaScript\">\n//<!--\n", stdout);
    std::printf("function setFocus()\n{\n  document.forms[0].elements[%s].focus();\n}\n//-->\n</SCRIPT>\n", element);
    std::fputs("</head>\n", stdout);
    // Both variants leave the body tag unclosed, because the onLoad attribute written next
    // completes it.
    std::fputs(page_style().plain_browser
                   ? "<body bgcolor=\"#000000\" text=\"#ffffff\" vlink=\"silver\" link=\"#9999ff\"\n"
                   : "<body class=pagebody",
               stdout);
    std::fputs(" onLoad=\"setTimeout('setFocus()',1)\">", stdout);
    std::fputs("<span class=css>\n", stdout);
}

void finish_form_page(const char* span_close)
{
    std::printf("<div class=menu><small>%s - <a href=\"%s\">Wrenly Website</a></small></div>", kProductName,
                kProductWebsite);
    std::fputs("</center></div>\n</form>\n", stdout);
    std::fputs(span_close, stdout);
    std::fputs("</body>\n</html>\n", stdout);
    finish_request(nullptr, 0);
}

}  // namespace wrenly
