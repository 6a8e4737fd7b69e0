#include "guestbook/page_frame.h"

#include <cstdio>
#include <string>
#include <strings.h>

#include "guestbook/book_settings.h"
#include "toolkit/html_escape.h"
#include "toolkit/request.h"
#include "toolkit/response.h"
#include "toolkit/text.h"

namespace brindle {

namespace {

char error_style_sheet[kPathCapacity + 1] = "";

void print_style_sheet_link(const char* style_sheet)
{
    std::fputs("<link TYPE=\"text/css\" HREF=\"", stdout);
    print_html_escaped(style_sheet);
    std::fputs("\" REL=\"stylesheet\" TITLE=\"standard\">\n", stdout);
}

}  // namespace

void print_content_type()
{
    std::fputs("Content-type: text/html; charset=utf-8\n", stdout);
    std::fputs(kPageSecurityHeaders, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void print_head_meta_lines()
{
    std::fputs("<meta charset=\"utf-8\">\n", stdout);
    std::fputs("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n", stdout);
}

void render_page_head(const char* style_sheet, const char* title, const char* subtitle, const std::string& extra_lines)
{
    print_content_type();
    std::fputs("<html lang=\"en\">\n<head>\n", stdout);
    print_head_meta_lines();
    if (style_sheet != nullptr && *style_sheet != '\0') {
        print_style_sheet_link(style_sheet);
    }
    std::fputs("<link rel=\"shortcut icon\" href=\"/favicon.ico\">\n", stdout);
    std::fputs("<title>Brindle - ", stdout);
    print_html_escaped(title);
    if (subtitle != nullptr && *subtitle != '\0') {
        std::fputs(" - ", stdout);
        print_html_escaped(subtitle);
    }
    std::printf("</title>\n<meta name=\"GENERATOR\" content=\"%s\">\n", kProductVersion);
    std::fputs(extra_lines.c_str(), stdout);
    std::fputs("</head>\n", stdout);
}

void render_titled_page_start(const BookSettings& settings, const char* subtitle, const char* legend_prefix,
                              const std::string& extra_head_lines)
{
    render_page_head(settings.css_file, settings.title, subtitle, extra_head_lines);
    std::fputs("<body class=pagebody>\n", stdout);
    std::fputs("<span class=css>\n", stdout);
    std::printf("<fieldset width=\"100%%\"><legend><b>%s", legend_prefix);
    print_html_escaped(settings.title);
}

void render_error_page(const char* message, const char* style_sheet)
{
    print_content_type();
    std::fputs("<html lang=\"en\"><head>", stdout);
    print_head_meta_lines();
    std::fputs("<title>Brindle - Error Message</title>\n", stdout);
    print_style_sheet_link(style_sheet);
    std::fputs("</head><body>\n", stdout);
    render_message_block(message);
    std::fflush(stdout);
}

void render_message_block(const char* message)
{
    std::fputs("<font face=\"arial\">", stdout);
    std::printf("<br><br><center><h3><b>%s</b></h3></center>", message);
    std::fputs("<center><b><a href=\"javascript:history.back()\">Go Back</a>&nbsp;&nbsp;&nbsp;&nbsp;"
               "<a href=\"/\">Home</a></b></center></font>",
               stdout);
    std::fflush(stdout);
}

void set_error_style_sheet(const char* style_sheet) { copy_bounded(error_style_sheet, style_sheet, kPathCapacity); }

void fail_request(const char* message, int exit_code)
{
    render_error_page(message, error_style_sheet);
    finish_request(nullptr, exit_code);
}

void fail_post_request(const char* message) { fail_request(message, 0); }

void render_confirm_page(const char* text, const char* script, const char* query_string, const char* style_sheet,
                         const char* forgery_item)
{
    std::fputs("<html lang=\"en\"><head>", stdout);
    print_head_meta_lines();
    std::printf("<title>%s - Confirm %s</title>\n", kProductWord, text);
    print_style_sheet_link(style_sheet);
    std::fputs("</head><body>\n", stdout);
    std::fputs("<center><b>", stdout);
    std::fputs("<br><br><br><br><a href=\"", stdout);
    print_html_escaped(script);
    std::fputs("?", stdout);
    print_html_escaped(query_string);
    std::fputs("&amp;confirm=yes", stdout);
    print_html_escaped(forgery_item);
    std::fputs("\">\r\n", stdout);
    std::printf("Click here to confirm %s</a><br><br>\n", text);
    std::fputs("<a href=\"javascript:history.back()\">Go Back</a>", stdout);
    std::fputs("&nbsp;&nbsp;&nbsp;<a href=\"", stdout);
    print_html_escaped(script);
    std::fputs("\">Home</a>\n", stdout);
    std::fputs("</body></html>", stdout);
    finish_request(nullptr, 0);
}

bool is_confirmed()
{
    const char* confirm = query_field_value("confirm");
    return confirm != nullptr && strcasecmp(confirm, "yes") == 0;
}

}  // namespace brindle
