// Brindle's administration through the CGI interface: navigation, the
// address refusals, deletion with compaction and the lock state, lock and
// unlock, the setup form's limits and the two list editors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "guestbook/data_file.h"
#include "tests/support/brindle_site.h"
#include "tests/support/scratch_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr char kLink[] = "<a href=\"/cgi-bin/brindle?book=Brindle&";

class BrindleAdmin : public ::testing::Test {
protected:
    void SetUp() override
    {
        site_ = make_brindle_site();
        ASSERT_FALSE(site_.program.empty());
        add_brindle_entries(site_, "Brindle", {"a", "b", "c"});
    }
    void TearDown() override { remove_brindle_site(site_); }

    BrindleSite site_;
};

TEST_F(BrindleAdmin, Navigation)
{
    const struct {
        const char* query;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"admin&pos=1",
         {"Record 1 of 3", std::string(kLink) + "prevrec&pos=3&admin\">|&lt;&lt;</a>",
          std::string(kLink) + "prevrec&pos=2&admin\">Newer Entry</a>", std::string(kLink) + "delete&pos=1&admin\">Delete",
          "&nbsp;&nbsp;Older Entry&nbsp;&nbsp;&gt;&gt;|", "<td class=cellback width=\"500\">a</td>"},
         {"nextrec"}},
        {"admin&pos=2",
         {"Record 2 of 3", std::string(kLink) + "prevrec&pos=3&admin\">Newer Entry</a>",
          std::string(kLink) + "nextrec&pos=1&admin\">Older Entry</a>",
          std::string(kLink) + "prevrec&pos=1&admin\">&gt;&gt;|</a>", ">b</td>"},
         {}},
        {"ADMIN&pos=9",
         {"Record 3 of 3", "|&lt;&lt;&nbsp;&nbsp;Newer Entry&nbsp;&nbsp;", ">c</td>",
          "<a href=\"/cgi-bin/brindle?admin&lock&book=Brindle&ft=",
          "<a href=\"/cgi-bin/brindle?setup&book=Brindle\">Setup</a>"},
         {}},
    };
    for (const auto& c : cases) {
        const ChildResult result = site_.get(c.query);
        EXPECT_EQ(result.exit_code, 0) << c.query;
        for (const char* action : {"lock", "unlock"}) {
            const std::string link = std::string("?admin&") + action + "&book=Brindle" +
                                     brindle_ft(site_, "Brindle", action) + "\">";
            EXPECT_THAT(result.out, HasSubstr(link)) << c.query << ": " << link;
        }
        for (const std::string& part : c.present) {
            EXPECT_THAT(result.out, HasSubstr(part)) << c.query << ": " << part << "\n" << result.out;
        }
        for (const std::string& part : c.absent) {
            EXPECT_THAT(result.out, Not(HasSubstr(part))) << c.query << ": " << part;
        }
    }
}

TEST_F(BrindleAdmin, RefusalsFromOtherAddresses)
{
    const std::string page = "IP address \"10.9.9.9\" is not permitted to access this page";
    const std::string setup_page = "IP address \"10.9.9.9\" is not permitted to access the setup page";
    const struct {
        const char* setup_filter;
        const char* query;
        bool post;
        std::string message;
        const char* event;
    } cases[] = {
        {"", "admin", false, page, "Admin-Denied"},
        {"", "admin&delete&pos=1&confirm=yes", false, page, "Admin-Denied"},
        {"", "admin&lock", false, page, "Lock-Denied"},
        {"", "admin&unlock", false, page, "Lock-Denied"},
        {"", "setup", false, page, "Admin-Denied"},
        {"", "keywords", false, page, "Admin-Denied"},
        {"", "blockfilter", true, page, "Admin-Denied"},
        {"10.9.9.9", "setup", true, page, "Admin-Denied"},
        {"127.0.0.1", "setup", false, setup_page, "Setup-Denied"},
        {"127.0.0.1", "keywords", false, page, "Setup-Denied"},
        {"127.0.0.1", "blockfilter", false, page, "BlockfilterEdit-Denied"},
    };
    for (const auto& c : cases) {
        site_.set("Config", "SetupFilter", c.setup_filter);
        fs::remove(site_.dir + "/Brindle.csv");
        const std::map<std::string, std::string> visitor = {{"REMOTE_ADDR", "10.9.9.9"}};
        const ChildResult result = c.post ? site_.post(c.query, {{"text", "x"}, {"tw", "300"}}, visitor)
                                          : site_.get(c.query, visitor);
        EXPECT_EQ(result.exit_code, 1) << c.query;
        EXPECT_THAT(result.out, HasSubstr(c.message)) << c.query << "\n" << result.out;
        EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr(std::string("\"10.9.9.9\",\"") + c.event + "\"")) << c.query;
    }
    EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"a", "b", "c"}));
    EXPECT_EQ(site_.value("Brindle", "Locked"), "(absent)");
    EXPECT_EQ(site_.value("Brindle", "TableWidth"), "(absent)");
    EXPECT_FALSE(fs::exists(site_.dir + "/Brindle-ipblock.txt"));
}

TEST_F(BrindleAdmin, DeleteAfterConfirmation)
{
    const ChildResult ask = site_.get("admin&delete&pos=2");
    const std::string ft = brindle_ft(site_, "Brindle", "delete");
    EXPECT_THAT(ask.out, HasSubstr("Click here to confirm confirm deletion of record 2 in \"Brindle\"")) << ask.out;
    const std::string entry = brindle_entry(site_, "Brindle", 2);
    EXPECT_THAT(ask.out, HasSubstr("<a href=\"/cgi-bin/brindle?admin&amp;delete&amp;pos=2&amp;confirm=yes&amp;" +
                                      entry.substr(1) + "&amp;" + ft.substr(1) + "\">"))
        << ask.out;
    EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"a", "b", "c"}));

    const std::string confirmed = "admin&delete&pos=2&confirm=yes" + entry + ft;
    const ChildResult done = site_.get(confirmed);
    EXPECT_EQ(done.exit_code, 0);
    EXPECT_THAT(done.out, HasSubstr("Record 2 of 2")) << done.out;
    EXPECT_THAT(done.out, HasSubstr(">c</td>"));
    EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"a", "c"}));
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "2");
    EXPECT_EQ(site_.value("Brindle", "Locked"), "False");
    EXPECT_EQ(fs::file_size(site_.dir + "/Brindle.bak"), 3u * 4189u);
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"127.0.0.1\",\"Admin-Delete\",\"2\""));

    // The confirmation names its entry: reloaded, or made for another
    // entry, it deletes nothing and says so.
    for (const std::string& query : {confirmed, "admin&delete&pos=1&confirm=yes" + ft,
                                     "admin&delete&pos=1&confirm=yes" + entry + ft}) {
        const ChildResult again = site_.get(query);
        EXPECT_THAT(again.out, HasSubstr("is no longer the entry this link was made for")) << query << again.out;
        EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"a", "c"})) << query;
    }

    // A book the administrator had locked stays locked.
    site_.set("Brindle", "Locked", "True");
    const ChildResult locked = site_.get("admin&delete&pos=1&confirm=yes" + brindle_entry(site_, "Brindle", 1) + ft);
    EXPECT_THAT(locked.out, HasSubstr("Database \"Brindle\" is locked - use \"Unlock\" to unlock it")) << locked.out;
    EXPECT_THAT(locked.out, HasSubstr(std::string(kLink) + "delete&pos=1&admin\">Delete"));
    EXPECT_EQ(site_.value("Brindle", "Locked"), "True");
    EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"c"}));

    site_.set("Brindle", "Locked", "False");
    const ChildResult last = site_.get("admin&delete&pos=1&confirm=yes" + brindle_entry(site_, "Brindle", 1) + ft);
    EXPECT_THAT(last.out, HasSubstr("Empty Database</b></legend>")) << last.out;
    EXPECT_THAT(last.out, Not(HasSubstr("Delete</a>")));
    EXPECT_EQ(site_.value("Brindle", "RecordCount"), "0");
    EXPECT_EQ(fs::file_size(site_.dir + "/Brindle.dat"), 0u);
}

// A deletion killed during its compaction left Locked on and its marker
// beside the data file, holding the Locked value it found. The next request
// finishes the compaction and puts that value back, unless the deletion is
// still running (it holds the data file's lock).
TEST_F(BrindleAdmin, KilledDeletionIsFinishedByTheNextRequest)
{
    const std::string data = site_.dir + "/Brindle.dat";
    const std::string marker = data + ".compacting";
    const std::string all = site_.file("Brindle.dat");
    const std::string blanked = all.substr(0, 4189) + std::string(4189, '\0') + all.substr(2 * 4189);
    const std::string compacted = all.substr(0, 4189) + all.substr(2 * 4189);
    const std::string offline = "The guestbook is temporarily offline";
    const struct {
        const char* marker;  // null: none
        const std::string* file;
        bool still_running;
        bool offline;
        const char* locked;
        Names names;
        const char* record_count;
    } cases[] = {
        {"False", &blanked, false, false, "False", {"a", "c"}, "2"},
        {"True", &blanked, false, true, "True", {"a", "c"}, "2"},     // the administrator's own lock stays
        {"False", &compacted, false, false, "False", {"a", "c"}, "2"},  // killed after the rename
        {"False", &blanked, true, true, "True", {"a", "", "c"}, "3"},
        {nullptr, &all, false, true, "True", {"a", "b", "c"}, "3"},  // locked by hand
    };
    for (const auto& c : cases) {
        write_text_file(data, *c.file);
        site_.set("Brindle", "RecordCount", "3");
        site_.set("Brindle", "Locked", "True");
        fs::remove(marker);
        if (c.marker != nullptr) {
            write_text_file(marker, c.marker);
        }
        fs::remove(site_.dir + "/Brindle.csv");
        SharedFile compaction = c.still_running ? brindle::lock_data_file(data.c_str(), false) : SharedFile{};
        const ChildResult page = site_.get("");
        close_shared_file(&compaction);
        const std::string label = std::string(c.marker ? c.marker : "none") + (c.still_running ? " running" : "");
        EXPECT_EQ(page.out.find(offline) != std::string::npos, c.offline) << label << "\n" << page.out;
        EXPECT_EQ(site_.value("Brindle", "Locked"), c.locked) << label;
        EXPECT_EQ(brindle_entry_names(site_, "Brindle"), c.names) << label;
        EXPECT_EQ(site_.value("Brindle", "RecordCount"), c.record_count) << label;
        const bool recovered = c.marker != nullptr && !c.still_running;
        EXPECT_EQ(fs::exists(marker), c.marker != nullptr && c.still_running) << label;
        EXPECT_EQ(site_.file("Brindle.csv").find("\"Compaction-Recovered\"") != std::string::npos, recovered)
            << label;
    }
}

// A Lock pressed while a deletion compacts waits for it, so the deletion's
// putting back of Locked does not lift the administrator's new lock.
TEST_F(BrindleAdmin, LockDuringACompactionHolds)
{
    const std::string data = site_.dir + "/Brindle.dat";
    write_text_file(data + ".compacting", "False");
    site_.set("Brindle", "Locked", "True");
    SharedFile compaction = brindle::lock_data_file(data.c_str(), false);
    RunningProgram lock = site_.start_get("admin&lock" + brindle_ft(site_, "Brindle", "lock"));
    // Once the request waits for the data file's lock, the compaction ends.
    for (int i = 0; i < 500 && read_text_file("/proc/locks").find("-> FLOCK") == std::string::npos; ++i) {
        usleep(10000);
    }
    site_.set("Brindle", "Locked", "False");
    fs::remove(data + ".compacting");
    close_shared_file(&compaction);
    EXPECT_EQ(finish_program(&lock).exit_code, 0);
    EXPECT_EQ(site_.value("Brindle", "Locked"), "True");
}

// With Moderate on, new entries wait for approval: visitors do not see them
// (neither on the page nor in the feed) until the administrator approves
// them, and a compaction moves the marks with their entries.
TEST_F(BrindleAdmin, HeldEntriesAreApprovedOrDeleted)
{
    site_.set("Brindle", "Moderate", "True");
    for (const char* name : {"Dora", "Emil"}) {
        const ChildResult posted =
            site_.post("", {{"name", name}, {"message", "hello"}}, {{"REMOTE_ADDR", "10.0.0.3"}});
        EXPECT_THAT(posted.out, HasSubstr("your entry will be shown once the administrator has approved it"));
        EXPECT_THAT(posted.out, Not(HasSubstr(name)));
    }
    EXPECT_EQ(site_.file("Brindle.dat.held"), "4\n5\n");
    const auto visible = [this](const char* name) {
        return site_.get("").out.find(std::string(">") + name + "</td>") != std::string::npos &&
               site_.get("book=Brindle&feed").out.find(name) != std::string::npos;
    };
    EXPECT_TRUE(visible("c"));
    EXPECT_FALSE(visible("Dora"));
    EXPECT_FALSE(visible("Emil"));

    const ChildResult admin = site_.get("admin&pos=4");
    EXPECT_THAT(admin.out, HasSubstr(">Dora</td>"));
    EXPECT_THAT(admin.out, HasSubstr("2 awaiting approval: " + std::string(kLink) + "prevrec&pos=4&admin\">4</a> " +
                                     kLink + "prevrec&pos=5&admin\">5</a>"));
    const std::string approve_ft = brindle_ft(site_, "Brindle", "approve");
    EXPECT_THAT(admin.out, HasSubstr("<b>Entry 4 is held</b>&nbsp;&nbsp;<a href=\"/cgi-bin/brindle?admin&approve&"
                                     "book=Brindle&pos=4" + brindle_entry(site_, "Brindle", 4) + approve_ft +
                                     "\">Approve</a>"));
    EXPECT_THAT(admin.out, Not(HasSubstr("Entry 3 is held")));

    // Deleting b (record 2) moves Dora and Emil to 3 and 4, their marks too.
    const std::string dora = brindle_entry(site_, "Brindle", 4);
    site_.get("admin&delete&pos=2&confirm=yes" + brindle_entry(site_, "Brindle", 2) +
              brindle_ft(site_, "Brindle", "delete"));
    EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"a", "c", "Dora", "Emil"}));
    EXPECT_EQ(site_.file("Brindle.dat.held"), "3\n4\n");
    EXPECT_FALSE(visible("Dora"));

    const ChildResult forged = site_.get("admin&approve&pos=3");
    EXPECT_THAT(forged.out, HasSubstr("This request did not come from this guestbook's own pages"));
    EXPECT_FALSE(visible("Dora"));
    // An approval made for Dora at 4 finds Emil there now.
    EXPECT_THAT(site_.get("admin&approve&pos=4" + dora + approve_ft).out,
                HasSubstr("is no longer the entry this link was made for"));
    EXPECT_FALSE(visible("Emil"));
    const ChildResult approved = site_.get("admin&approve&pos=3" + dora + approve_ft);
    EXPECT_THAT(approved.out, HasSubstr("Record 3 of 4"));
    EXPECT_THAT(approved.out, Not(HasSubstr("Entry 3 is held")));
    EXPECT_TRUE(visible("Dora"));
    EXPECT_FALSE(visible("Emil"));
    EXPECT_THAT(site_.file("Brindle.csv"), HasSubstr("\"127.0.0.1\",\"Admin-Approve\",\"3\""));

    // Deleting the held Emil leaves no mark behind.
    site_.get("admin&delete&pos=4&confirm=yes" + brindle_entry(site_, "Brindle", 4) +
              brindle_ft(site_, "Brindle", "delete"));
    EXPECT_EQ(brindle_entry_names(site_, "Brindle"), (Names{"a", "c", "Dora"}));
    EXPECT_FALSE(fs::exists(site_.dir + "/Brindle.dat.held"));
    EXPECT_EQ(site_.value("Brindle", "Moderate"), "True");
}

TEST_F(BrindleAdmin, LockAndUnlock)
{
    const struct {
        std::string query;
        const char* locked;
    } steps[] = {{"admin&lock" + brindle_ft(site_, "Brindle", "lock"), "True"},
                 {"admin&unlock" + brindle_ft(site_, "Brindle", "unlock"), "False"},
                 {"admin&unlock&lock" + brindle_ft(site_, "Brindle", "lock"), "True"}};
    for (const auto& step : steps) {
        EXPECT_EQ(site_.get(step.query).exit_code, 0) << step.query;
        EXPECT_EQ(site_.value("Brindle", "Locked"), step.locked) << step.query;
    }
    const std::string offline = "The guestbook is temporarily offline - Please try again later";
    EXPECT_THAT(site_.get("").out, HasSubstr(offline));
    EXPECT_THAT(site_.get("unlock").out, HasSubstr(offline));
    EXPECT_THAT(site_.post("", {{"name", "Ann"}, {"message", "hi"}}).out, HasSubstr(offline));
    EXPECT_EQ(site_.value("Brindle", "Locked"), "True");
    EXPECT_THAT(site_.get("admin").out, HasSubstr("is locked - use \"Unlock\""));
}

TEST_F(BrindleAdmin, SetupFormLimits)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> fields;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {{{"tw", "150"}, {"sa", "5"}, {"rp", "0"}, {"ac", "on"}, {"sf", "on"}},
         {{"TableWidth", "200"}, {"SMTPAlertLevel", "2"}, {"RecordsPerPage", "1"}, {"AllowLinks", "False"},
          {"AllowHTML", "False"}, {"SpamFilter", "True"}, {"Config:AllowNewBooks", "True"}}},
        {{{"tw", "2000"}, {"sa", "-1"}, {"rp", "500"}, {"if", "10.0.0.x"}, {"bt", "My <Book>"}},
         {{"TableWidth", "975"}, {"SMTPAlertLevel", "0"}, {"RecordsPerPage", "100"}, {"IPFilter", "127.0.0.1"},
          {"Title", "My <Book>"}, {"SpamFilter", "False"}, {"Config:AllowNewBooks", "False"}}},
        {{{"tw", ""}, {"if", "127.0.0.* 10.1.?.1"}, {"bt", ""}, {"al", ""}, {"ah", ""}},
         {{"TableWidth", "975"}, {"IPFilter", "127.0.0.* 10.1.?.1"}, {"Title", "My <Book>"}, {"AllowLinks", "True"},
          {"AllowHTML", "True"}}},
    };
    for (const auto& c : cases) {
        const ChildResult result = site_.post("book=Brindle&setup" + brindle_ft(site_, "Brindle", "setup"), c.fields);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_THAT(result.out, HasSubstr("Guestbook Administration")) << result.out;
        for (const auto& [key, value] : c.expected) {
            const bool in_config = key.rfind("Config:", 0) == 0;
            const std::string name = in_config ? key.substr(7) : key;
            EXPECT_EQ(site_.value(in_config ? "Config" : "Brindle", name.c_str()), value) << key;
        }
    }
    const ChildResult page = site_.get("setup");
    EXPECT_THAT(page.out, HasSubstr("NAME=\"bt\" SIZE=\"30\" value=\"My &lt;Book&gt;\"/>")) << page.out;
    EXPECT_THAT(page.out, HasSubstr("<option value=\"0\" selected=\"selected\">(0) No email alerts"));
    EXPECT_THAT(page.out,
                HasSubstr("<input type=\"checkbox\" aria-label=\"Allow Links\" name=\"al\" checked=\"true\">"));
    EXPECT_THAT(page.out, HasSubstr("<input type=\"checkbox\" aria-label=\"Block SPAM\" name=\"sf\">"));
    EXPECT_THAT(page.out, HasSubstr("<table border=\"1\" cellspacing=\"0\" width=\"975\""));
}

TEST_F(BrindleAdmin, ListEditors)
{
    const std::string keywords = site_.dir + "/Brindle-keywords.txt";
    write_text_file(keywords, "viagra\r\n</TEXTAREA><script>x</script>\r\n");
    const ChildResult editor = site_.get("keywords");
    EXPECT_THAT(editor.out, HasSubstr("<h2><center>Edit SPAM Keywords</center></h2>"));
    EXPECT_THAT(editor.out, HasSubstr("<TEXTAREA aria-label=\"Edit SPAM Keywords\" name=\"text\" rows=\"10\" "
                                      "cols=\"58\" wrap=\"off\">\n"
                                     "viagra\r\n&lt;/TEXTAREA&gt;&lt;script&gt;x&lt;/script&gt;\r\n</TEXTAREA>"))
        << editor.out;
    EXPECT_THAT(editor.out, HasSubstr("action=\"/cgi-bin/brindle?book=Brindle&keywords" +
                                         brindle_ft(site_, "Brindle", "keywords") + "\""));

    const struct {
        std::string query;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* message;  // empty: saved
        const char* file;
        const char* content;
    } cases[] = {
        {"keywords", {{"text", "spam\r\n\"ham \"\r\n"}}, "", "Brindle-keywords.txt", "spam\r\n\"ham \"\r\n"},
        {"keywords", {{"text", ""}}, "Error updating keyword file", "Brindle-keywords.txt", "spam\r\n\"ham \"\r\n"},
        {"keywords", {{"other", "x"}}, "Error submitting updated keyword data", "Brindle-keywords.txt",
         "spam\r\n\"ham \"\r\n"},
        {"blockfilter", {{"other", "x"}}, "Error submitting updated IP blockfilter data", "Brindle-ipblock.txt", ""},
        {"blockfilter", {{"text", "10.0.0.1 # test\r\n"}}, "", "Brindle-ipblock.txt", "10.0.0.1 # test\r\n"},
    };
    for (const auto& c : cases) {
        const ChildResult result = site_.post(c.query + brindle_ft(site_, "Brindle", c.query), c.fields);
        EXPECT_EQ(result.exit_code, 0) << c.query;
        if (*c.message == '\0') {
            EXPECT_THAT(result.out, HasSubstr("Guestbook Administration")) << c.query << "\n" << result.out;
        } else {
            EXPECT_THAT(result.out, HasSubstr(c.message)) << c.query << "\n" << result.out;
        }
        EXPECT_EQ(site_.file(c.file), c.content) << c.query;
    }
    EXPECT_THAT(site_.get("", {{"REMOTE_ADDR", "10.0.0.1"}}).out, HasSubstr("Your IP address is blocked"));
    fs::remove(site_.dir + "/Brindle-ipblock.txt");
    EXPECT_THAT(site_.get("blockfilter").out, HasSubstr("wrap=\"off\">\n</TEXTAREA>"));
}

// A list setting may only name a plain *.txt file of the program directory
// that is not the book's data or log: the editors never show a key nor
// replace the program, an INI, the data or the log.
TEST_F(BrindleAdmin, ListFilesOtherThanTextFilesOfTheProgramDirectoryAreRefused)
{
    brindle_ft(site_, "Brindle", "keywords");
    site_.set("Brindle", "LogFile", (site_.dir + "/events.txt").c_str());
    write_text_file(site_.dir + "/events.txt", "");
    fs::create_symlink(site_.dir + "/Brindle.key", site_.dir + "/key.txt");
    const char* const refused[] = {"brindle", "Brindle.key", "Brindle.ini", "Brindle.dat", "Brindle.csv",
                                   "key.txt", "events.txt", "/etc/passwd", "../Brindle.txt"};
    for (const char* value : refused) {
        site_.set("Brindle", "KeywordFile", value);
        const std::string program = site_.file("brindle");
        const std::string key = site_.file("Brindle.key");
        const std::string data = site_.file("Brindle.dat");
        const std::string ini = site_.file("Brindle.ini");
        for (const bool posting : {false, true}) {
            const ChildResult result = posting ? site_.post("keywords" + brindle_ft(site_, "Brindle", "keywords"),
                                                            {{"text", "#!/bin/sh\necho owned\n"}})
                                               : site_.get("keywords");
            EXPECT_THAT(result.out, HasSubstr("The list file must be a .txt file in the program directory: " +
                                              std::string(value)))
                << value << "\n"
                << result.out;
            EXPECT_THAT(result.out, Not(HasSubstr("TEXTAREA"))) << value;
        }
        EXPECT_EQ(site_.file("brindle"), program) << value;
        EXPECT_EQ(site_.file("Brindle.key"), key) << value;
        EXPECT_EQ(site_.file("Brindle.dat"), data) << value;
        EXPECT_EQ(site_.file("Brindle.ini"), ini) << value;
        EXPECT_THAT(site_.file("events.txt"), HasSubstr("\"ListFile-Denied\",\"" + std::string(value) + "\""))
            << value;
    }
    site_.set("Brindle", "KeywordFile", "own-list.txt");
    site_.post("keywords" + brindle_ft(site_, "Brindle", "keywords"), {{"text", "spam\r\n"}});
    EXPECT_EQ(site_.file("own-list.txt"), "spam\r\n");
}

}  // namespace
