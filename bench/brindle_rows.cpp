#include "bench/brindle_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/child_run.h"
#include "bench/interleave.h"
#include "bench/http_load.h"
#include "guestbook/data_file.h"
#include "tests/support/brindle_site.h"
#include "tests/support/loopback.h"
#include "tests/support/program_copy.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"

namespace {

constexpr char kBook[] = "Bench";
constexpr char kPostBook[] = "Posts";
// The anchor program, built beside the programs, served beside them.
constexpr char kAnchorCgi[] = "minimal_cgi";
constexpr int kPageEntries = 25;
constexpr int kBookCounts[] = {1, 1000, 10000};
constexpr char kScript[] = "/cgi-bin/brindle";

struct Lighttpd {
    int pid = -1;
    int port = 0;
    std::string runtime;
    BrindleSite site;  // the program in the runtime's cgi-bin
};

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The run command's runtime and configuration, with the anchor served as a
// third program.
bool start_lighttpd(const BenchOptions& options, Lighttpd* server)
{
    server->runtime = make_scratch_dir();
    server->port = free_loopback_port();
    const std::string prepare = "RUNTIME_DIR='" + server->runtime + "' PORT=" + std::to_string(server->port) +
                                " BIN_DIR='" + options.bin_dir + "' bash '" + options.source_dir +
                                "/scripts/run.sh' --prepare-only >/dev/null";
    const std::string cgi_bin = server->runtime + "/cgi-bin";
    if (server->runtime.empty() || server->port == 0 || std::system(prepare.c_str()) != 0 ||
        copy_program(kAnchorCgi, cgi_bin).empty())
        return false;
    write_text_file(cgi_bin + "/" + kAnchorCgi + ".txt", std::string(4096, 'x'));
    std::string config = read_text_file(options.source_dir + "/web/lighttpd.conf.in");
    config = replace_all(config, "@RUNTIME@", server->runtime);
    config = replace_all(config, "@PORT@", std::to_string(server->port));
    config = replace_all(config, "@PROGRAMS@", std::string("brindle|wrenly|") + kAnchorCgi);
    config = replace_all(config, "@TLS@", "# ");
    write_text_file(server->runtime + "/lighttpd.conf", config);
    server->site = BrindleSite{cgi_bin, cgi_bin + "/brindle", cgi_bin + "/Brindle.ini"};
    return start_server_process("/usr/sbin/lighttpd", {"-D", "-f", server->runtime + "/lighttpd.conf"},
                                server->runtime + "/logs/lighttpd.out", server->port, &server->pid);
}

void stop_lighttpd(Lighttpd* server) { stop_server_process(&server->pid, &server->runtime); }

Command brindle_command(const BrindleSite& site, const std::string& query, const std::string& stdout_path)
{
    return Command{site.program, {}, cgi_environment("GET", kScript, query), site.dir, "/dev/null", stdout_path};
}

RunResult run_brindle(const BrindleSite& site, const std::string& query, const std::string& stdout_path = "/dev/null")
{
    return run_measured(brindle_command(site, query, stdout_path));
}

// A GET whose page must hold the mark; its output is kept in the site.
RunResult run_checked(const BrindleSite& site, const std::string& query, const std::string& mark)
{
    const std::string out = site.dir + "/bench-page.out";
    RunResult result = run_brindle(site, query, out);
    result.ok = result.ok && read_text_file(out).find(mark) != std::string::npos;
    return result;
}

// Creates the book with its welcome entry, as a visitor confirming it does.
bool create_book(const BrindleSite& site, const char* book)
{
    return run_checked(site, std::string("book=") + book + "&confirm=yes" + brindle_ft(site, book, "create"),
                       "(1 entries)")
        .ok;
}

// The entry form's stamp every poster sends, as if each had loaded the
// form half a minute before.
std::string g_post_stamp;

std::string post_body(int n)
{
    return make_multipart_form({{"name", "Poster " + std::to_string(n)},
                                {"email", ""},
                                {"message", "A friendly note from visitor number " + std::to_string(n) + "."},
                                {"stamp", g_post_stamp}})
        .body;
}

std::string post_content_type() { return "multipart/form-data; boundary=" + MultipartForm{}.boundary; }

// Records in the book's data file, and whether RecordCount agrees.
int stored_records(const BrindleSite& site, const char* book, bool* count_agrees)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(site.dir + "/" + book + ".dat", error);
    const int records = error ? -1 : static_cast<int>(bytes / brindle::kRecordSize);
    *count_agrees = site.value(book, "RecordCount") == std::to_string(records);
    return records;
}

bool book_page_load_row(const BenchOptions& options, const Lighttpd& server, std::vector<Row>* rows)
{
    const std::string work = "Book page, " + std::to_string(kPageEntries) + " entries, lighttpd, wrk -t2 -c8";
    std::vector<std::string> names;
    for (int i = 2; i <= kPageEntries; ++i)
        names.push_back("Visitor " + std::to_string(i));
    if (!create_book(server.site, kBook)) {
        rows->push_back(failed_row(work, "book creation"));
        return false;
    }
    add_brindle_entries(server.site, kBook, names);
    const std::string query = std::string("book=") + kBook;
    const RunResult direct = run_checked(server.site, query, "(" + std::to_string(kPageEntries) + " entries)");
    std::vector<double> ours, theirs;
    interleave(
        options.rounds, [&] { ours.push_back(wrk_rate(server.port, std::string(kScript) + "?" + query, options.wrk_seconds)); },
        [&] { theirs.push_back(wrk_rate(server.port, std::string("/cgi-bin/") + kAnchorCgi, options.wrk_seconds)); });
    const double project = median(ours), anchor = median(theirs);
    const bool ok = direct.ok && *std::min_element(ours.begin(), ours.end()) > 0 &&
                    *std::min_element(theirs.begin(), theirs.end()) > 0;
    if (!ok) {
        rows->push_back(failed_row(work, "a request"));
        return false;
    }
    rows->push_back(Row{work, format_rate(project, "req/s"), "minimal C CGI " + format_rate(anchor, "req/s"),
                        format_ratio(project / anchor), format_mb(direct.peak_kib), ""});
    return true;
}

// Brindle.ini with count books: the Config section, count - 1 other books,
// then the shown book's section last (a reader cannot stop early).
bool make_ini_with_books(const BrindleSite& site, int count)
{
    const std::string ini = read_text_file(site.ini);
    const std::string header = std::string("[") + kBook + "]";
    const size_t at = ini.find(header);
    if (at == std::string::npos)
        return false;
    const std::string section = ini.substr(at);
    std::string text = ini.substr(0, at);
    for (int i = 1; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "Book%05d", i);
        text += replace_all(replace_all(section, header, std::string("[") + name + "]"), std::string("/") + kBook + ".",
                            std::string("/") + name + ".");
    }
    write_text_file(site.ini, text + section);
    return true;
}

bool ini_size_row(const BenchOptions& options, std::vector<Row>* rows)
{
    const std::string work = "Book page, 1 / 1 000 / 10 000 books in Brindle.ini, run directly";
    std::vector<BrindleSite> sites;
    bool ok = true;
    for (int count : kBookCounts) {
        sites.push_back(make_brindle_site());
        ok = ok && !sites.back().program.empty() && create_book(sites.back(), kBook) &&
             make_ini_with_books(sites.back(), count);
    }
    std::vector<std::vector<double>> seconds(sites.size());
    long peak_kib = 0;
    const std::string query = std::string("book=") + kBook;
    for (int run = 0; ok && run < options.page_runs; ++run) {
        for (size_t i = 0; i < sites.size(); ++i) {
            const RunResult result = run_checked(sites[i], query, "(1 entries)");
            ok = ok && result.ok;
            seconds[i].push_back(result.seconds);
            peak_kib = result.peak_kib;
        }
    }
    for (const BrindleSite& site : sites)
        remove_brindle_site(site);
    if (!ok) {
        rows->push_back(failed_row(work, "a page"));
        return false;
    }
    const double one = median(seconds[0]), thousand = median(seconds[1]), many = median(seconds[2]);
    char project[96];
    snprintf(project, sizeof project, "%.1f / %.1f / %.1f ms", one * 1000, thousand * 1000, many * 1000);
    rows->push_back(Row{work, project, "1 book: " + format_ms(one), format_ratio(many / one) + " (10 000 / 1)",
                        format_mb(peak_kib) + " (10 000)", "≤ 1.3 (10 000 / 1)"});
    return true;
}

bool posting_row(const BenchOptions& options, const Lighttpd& server, std::vector<Row>* rows)
{
    const std::string work = std::to_string(options.posters) + " concurrent posters, " +
                             std::to_string(options.posts) + " posts, lighttpd";
    if (!create_book(server.site, kPostBook)) {
        rows->push_back(failed_row(work, "book creation"));
        return false;
    }
    g_post_stamp = brindle_form_stamp(server.site.dir, kPostBook, 30);
    PostLoad load{options.posters, options.posts, std::string(kScript) + "?book=" + kPostBook, post_content_type(),
                  post_body, "entries)"};
    PostLoad anchor_load = load;
    anchor_load.target = std::string("/cgi-bin/") + kAnchorCgi;
    anchor_load.success_mark = "</pre>";
    std::vector<double> ours, theirs;
    int accepted = 0, anchor_accepted = 0;
    interleave(
        options.rounds,
        [&] {
            const PostResult result = run_posts(server.port, load);
            accepted += result.accepted;
            ours.push_back(result.accepted / result.seconds);
        },
        [&] {
            const PostResult result = run_posts(server.port, anchor_load);
            anchor_accepted += result.accepted;
            theirs.push_back(result.accepted / result.seconds);
        });
    // One more post run directly, for its peak memory.
    const std::string body_path = server.site.dir + "/bench-post.body";
    const std::string body = post_body(-1);
    write_text_file(body_path, body);
    Command post = brindle_command(server.site, std::string("book=") + kPostBook, "/dev/null");
    post.environment = cgi_environment("POST", kScript, std::string("book=") + kPostBook,
                                       {"CONTENT_TYPE=" + post_content_type(),
                                        "CONTENT_LENGTH=" + std::to_string(body.size())});
    post.stdin_path = body_path;
    const RunResult direct = run_measured(post);
    bool count_agrees = false;
    const int stored = stored_records(server.site, kPostBook, &count_agrees);
    const int expected = 1 + options.rounds * options.posts + 1;
    if (!direct.ok || anchor_accepted != options.rounds * options.posts) {
        rows->push_back(failed_row(work, "a request"));
        return false;
    }
    std::string project = format_rate(median(ours), "posts/s");
    if (accepted != options.rounds * options.posts || stored != expected || !count_agrees)
        project += " (" + std::to_string(stored - 2) + " of " + std::to_string(options.rounds * options.posts) +
                   " stored, " + std::to_string(accepted) + " answered" + (count_agrees ? "" : ", RecordCount off") + ")";
    rows->push_back(Row{work, project, "minimal C CGI " + format_rate(median(theirs), "req/s"),
                        format_ratio(median(ours) / median(theirs)), format_mb(direct.peak_kib), "≥ 0.7"});
    return true;
}

// A book of count copies of its welcome record, and a copy of its data
// file for the anchor.
bool make_large_book(const BrindleSite& site, int count, const std::string& anchor_copy)
{
    const std::string data = site.dir + "/" + kBook + ".dat";
    const std::string record = read_text_file(data);
    if (record.size() != static_cast<size_t>(brindle::kRecordSize))
        return false;
    {
        std::ofstream out(data, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < count; ++i)
            out.write(record.data(), static_cast<std::streamsize>(record.size()));
        if (!out)
            return false;
    }
    site.set(kBook, "RecordCount", std::to_string(count).c_str());
    std::error_code error;
    std::filesystem::copy_file(data, anchor_copy, error);
    return !error;
}

bool delete_row(const BenchOptions& options, std::vector<Row>* rows)
{
    const std::string work = "Delete one entry of " + grouped(options.delete_entries);
    const BrindleSite site = make_brindle_site();
    const std::string anchor_file = site.dir + "/anchor.dat";
    const bool made = !site.program.empty() && create_book(site, kBook) &&
                      make_large_book(site, options.delete_entries, anchor_file);
    const int position = options.delete_entries / 2;
    const long before = static_cast<long>(position - 1) * brindle::kRecordSize;
    const long after = static_cast<long>(position) * brindle::kRecordSize + 1;
    const Command anchor{"/bin/sh",
                         {"-c", "head -c " + std::to_string(before) + " anchor.dat > anchor.new && tail -c +" +
                                    std::to_string(after) + " anchor.dat >> anchor.new && mv anchor.new anchor.dat"},
                         {"PATH=/usr/bin:/bin"},
                         site.dir};
    // Every record is alike, so each round's confirmation names the entry
    // then at the position.
    const std::string query = std::string("book=") + kBook + "&admin&delete&pos=" + std::to_string(position) +
                              "&confirm=yes" + brindle_entry(site, kBook, position) +
                              brindle_ft(site, kBook, "delete");
    std::vector<double> ours, theirs, peaks;
    bool ok = made;
    if (ok)
        interleave(
            options.rounds,
            [&] {
                const RunResult result = run_checked(site, query, "Guestbook Administration");
                ok = ok && result.ok;
                ours.push_back(result.seconds);
                peaks.push_back(result.peak_kib);
            },
            [&] {
                const RunResult result = run_measured(anchor);
                ok = ok && result.ok;
                theirs.push_back(result.seconds);
            });
    bool count_agrees = false;
    const int left = stored_records(site, kBook, &count_agrees);
    std::error_code error;
    const auto anchor_bytes = std::filesystem::file_size(anchor_file, error);
    ok = ok && left == options.delete_entries - options.rounds && count_agrees &&
         anchor_bytes == static_cast<uintmax_t>(left) * brindle::kRecordSize;
    remove_brindle_site(site);
    if (!ok) {
        rows->push_back(failed_row(work, made ? "a deletion" : "making the book"));
        return false;
    }
    rows->push_back(Row{work, format_ms(median(ours)), "head/tail + mv " + format_ms(median(theirs)),
                        format_ratio(median(ours) / median(theirs)), format_mb(median(peaks)), ""});
    return true;
}

}  // namespace

bool run_brindle_rows(const BenchOptions& options, std::vector<Row>* rows)
{
    Lighttpd server;
    bool ok = start_lighttpd(options, &server);
    if (!ok) {
        rows->push_back(failed_row("Brindle through lighttpd", "lighttpd did not start"));
    } else {
        fprintf(stderr, "bench: book page under wrk\n");
        ok = book_page_load_row(options, server, rows);
        fprintf(stderr, "bench: concurrent posting\n");
        ok = posting_row(options, server, rows) && ok;
    }
    stop_lighttpd(&server);
    fprintf(stderr, "bench: book page against the size of Brindle.ini\n");
    ok = ini_size_row(options, rows) && ok;
    fprintf(stderr, "bench: deleting one entry\n");
    ok = delete_row(options, rows) && ok;
    return ok;
}
