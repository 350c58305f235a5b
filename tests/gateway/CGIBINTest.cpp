// Standard CGI end to end: real shell and Perl scripts run by a real server
// in its own home, talked to over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/gateway/GatewaySite.h"

using namespace gateway_test;

namespace {

// Prints the environment it was started with (the shell adds PWD to what
// it exports, so the initial one is read from /proc), its working
// directory and its arguments.
const char* const kShowScript =
    "#!/bin/sh\n"
    "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
    "/usr/bin/tr '\\000' '\\n' < /proc/$$/environ\n"
    "echo --\n"
    "/bin/pwd -P\n"
    "echo --\n"
    "for a in \"$@\"; do echo \"[$a]\"; done\n";

// A script that prints exactly the given output.
std::string Printing(const std::string& output) {
    std::string escaped;
    for (char c : output) {
        if (c == '\'') escaped += "'\\''";
        else if (c == '\\') escaped += "\\\\";
        else if (c == '%') escaped += "%%";
        else escaped += c;
    }
    return "#!/bin/sh\nprintf '" + escaped + "'\n";
}

TEST(StandardCGI, EnvironmentIsExactlyTheCGIVariablesInOrder) {
    TestServer t;
    WriteScript(t, "CGI-BIN/show.cgi", kShowScript);
    const std::string response = Get(t, "/CGI-BIN/show.cgi?x=1",
                                     "Accept: text/html\r\nCookie: c=1\r\nReferer: http://elsewhere/\r\n"
                                     "User-Agent: tester\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n");
    const std::string body =
        "SERVER_SOFTWARE=Varevavo/1.0b3A (Win32; i386)\nSERVER_NAME=localhost\nGATEWAY_INTERFACE=CGI/1.1\n"
        "SERVER_PROTOCOL=HTTP/1.0\nSERVER_PORT=" + std::to_string(t.Port()) + "\nREQUEST_METHOD=GET\nPATH_INFO=\n"
        "PATH_TRANSLATED=\nSCRIPT_NAME=/CGI-BIN/show.cgi\nQUERY_STRING=x=1\nREMOTE_ADDR=127.0.0.1\nREMOTE_HOST=\n"
        "AUTH_TYPE=Basic\nREMOTE_USER=user\nREMOTE_IDENT=\nCONTENT_TYPE=\nCONTENT_LENGTH=\nHTTP_ACCEPT=text/html\n"
        "HTTP_COOKIE=c=1\nHTTP_REFERER=http://elsewhere/\nHTTP_USER_AGENT=tester\n--\n" + t.Site("CGI-BIN") + "\n--\n";
    EXPECT_EQ(response, PlainHead("HTTP/1.0 200 Document Follows", body.size(), "text/plain") + body);
}

TEST(StandardCGI, NulByteInAHeaderCannotAddAVariable) {
    TestServer t;
    WriteScript(t, "CGI-BIN/show.cgi", kShowScript);
    // A NUL in the head is refused before anything runs; one that credentials
    // decode to ends the value it is in.
    const std::string refused = Get(t, "/CGI-BIN/show.cgi", std::string("User-Agent: tester\0PATH=/evil\r\n", 31));
    EXPECT_EQ(refused.rfind("HTTP/1.0 400 ", 0), 0u) << refused;
    EXPECT_EQ(refused.find("PATH=/evil"), std::string::npos) << refused;
    const std::string body = Body(Get(t, "/CGI-BIN/show.cgi", "Authorization: Basic dGVzdGVyAFBBVEg9L2V2aWw6cHc=\r\n"));
    EXPECT_NE(body.find("\nREMOTE_USER=tester\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("PATH=/evil"), std::string::npos) << body;
}

TEST(StandardCGI, VariablesFromTheClientHoldNoControlBytes) {
    TestServer t;
    WriteScript(t, "CGI-BIN/show.cgi", kShowScript);
    const std::string body = Body(Get(t, "/CGI-BIN/show.cgi/a%0Ab%1B?x\x01y",
                                      "Authorization: Basic dXMNCmVyOnBhCnNz\r\n"  // "us\r\ner" and "pa\nss"
                                      "User-Agent: ua\x01\x7f\tz\r\nCookie: c\x1b" "d\r\n"));
    for (const char* variable : {"\nPATH_INFO=/a b \n", "\nSCRIPT_NAME=/CGI-BIN/show.cgi\n", "\nQUERY_STRING=x y\n",
                                 "\nREMOTE_USER=us  er\n", "\nHTTP_USER_AGENT=ua   z\n", "\nHTTP_COOKIE=c d\n"})
        EXPECT_NE(body.find(variable), std::string::npos) << variable << body;
}

TEST(StandardCGI, PathInformationAndWorkingDirectory) {
    TestServer t;
    WriteScript(t, "CGI-BIN/sub/show.cgi", kShowScript);
    const std::string body = Body(Get(t, "/CGI-BIN/sub/show.cgi/extra/path"));
    EXPECT_NE(body.find("\nPATH_INFO=/extra/path\nPATH_TRANSLATED=" + t.Site("HTDOCS/extra/path") +
                        "\nSCRIPT_NAME=/CGI-BIN/sub/show.cgi\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("--\n" + t.Site("CGI-BIN/sub") + "\n--\n"), std::string::npos) << body;

    // Through an alias, the translated path lies in the alias's folder.
    EXPECT_NE(Body(Get(t, "/CGI-BIN/sub/show.cgi/ICONS/a.gif")).find("PATH_TRANSLATED=" + t.Site("ICONS/a.gif") + "\n"),
              std::string::npos);
}

TEST(StandardCGI, QueryWithoutEqualsSignBecomesArguments) {
    TestServer t;
    WriteScript(t, "CGI-BIN/show.cgi", kShowScript);
    const struct {
        const char* name;
        const char* query;
        const char* arguments;
    } cases[] = {
        {"plus signs separate, escapes stay", "a+b+%41", "[a]\n[b]\n[%41]\n"},
        {"quotes group", "x+%22y+z%22+\"p+q\"", "[x]\n[%22y]\n[z%22]\n[p q]\n"},
        {"backslashes before a quote", "a\\\"b+c:\\dir\\", "[a\"b]\n[c:\\dir\\]\n"},
        {"an equals sign keeps them all out", "a+b=c", ""},
        {"empty query", "", ""},
    };
    for (const auto& c : cases) {
        const std::string body = Body(Get(t, std::string("/CGI-BIN/show.cgi?") + c.query));
        const size_t args = body.rfind("--\n");
        ASSERT_NE(args, std::string::npos) << c.name;
        EXPECT_EQ(body.substr(args + 3), c.arguments) << c.name;
    }
    EXPECT_NE(t.Log("TRACE.LOG").find("(CGI-BIN Launch) WorkPath: C:\\\\HTTPD\\\\CGI-BIN CmdLine: "
                                      "\\\"C:\\\\HTTPD\\\\CGI-BIN\\\\show.cgi\\\" a b %41 Args: a+b+%41\r\n"),
              std::string::npos);
}

TEST(StandardCGI, PostBodyIsStandardInputByteForByte) {
    TestServer t;
    WriteScript(t, "CGI-BIN/cat.cgi",
                "#!/bin/sh\nprintf 'Content-Type: application/octet-stream\\n\\n'\nexec /bin/cat\n");
    std::string sent;
    for (int i = 0; i < 3 * 256; ++i) sent += static_cast<char>(i % 256);
    sent += "\r\n\r\nend";
    const std::string response = Post(t, "/CGI-BIN/cat.cgi", sent, "Content-Type: application/octet-stream\r\n");
    // The POST handler leaves the length out; the body ends with the connection.
    EXPECT_EQ(response,
              "HTTP/1.0 200 Document Follows\r\nContent-Type: application/octet-stream\r\nDate: <date>\r\n"
              "Server: Varevavo/1.0b3A (Win32; i386)\r\n\r\n" +
                  sent);

    EXPECT_EQ(Get(t, "/CGI-BIN/cat.cgi"), PlainHead("HTTP/1.0 200 Document Follows", 0, "application/octet-stream"))
        << "a GET reads an empty input";
    EXPECT_TRUE(TempDirEmptiesSoon(t.Home()));
}

TEST(StandardCGI, ScriptOutputHeaders) {
    const std::string redirect = StatusDocument("Redirection");
    const std::string longCookie = "Set-Cookie: " + std::string(242, 'c');  // 254 characters
    const struct {
        const char* name;
        std::string output;
        std::string expected;
    } cases[] = {
        {"content type and body", "Content-Type: text/html\n\nhello",
         PlainHead("HTTP/1.0 200 Document Follows", 5, "text/html") + "hello"},
        {"a Location line redirects and drops the body", "location:  /there\r\nContent-Type: text/plain\r\n\r\nbody",
         "HTTP/1.0 302 Redirection\r\nContent-Length: " + std::to_string(redirect.size()) +
             "\r\nContent-Type: text/html\r\nDate: <date>\r\nLocation: /there\r\n"
             "Server: Varevavo/1.0b3A (Win32; i386)\r\n\r\n" +
             redirect},
        {"Status lines, unknown headers and lines without a colon are dropped; the last value wins",
         "Status: 404 Not Found\nContent-Type: text/plain\nX-Custom: 1\nno colon\nContent-Type: text/html\n\nhi",
         PlainHead("HTTP/1.0 200 Document Follows", 2, "text/html") + "hi"},
        {"a complete response of the script's own goes out untouched", "HTTP/1.0 299 Mine\r\nX-Mine: 1\r\n\r\nraw",
         "HTTP/1.0 299 Mine\r\nX-Mine: 1\r\n\r\nraw"},
        {"a first line of HTTP alone is a complete response", "HTTP\nrest", "HTTP\nrest"},
        {"a first line of HTT is a header line", "HTT\n\nrest",
         PlainHead("HTTP/1.0 200 Document Follows", 4, "") + "rest"},
        {"output without an empty line is all headers", "Content-Type: text/plain\n",
         PlainHead("HTTP/1.0 200 Document Follows", 0, "text/plain")},
        {"no output", "", PlainHead("HTTP/1.0 200 Document Follows", 0, "")},
        {"the line end of a line cut at 255 characters does not end the headers",
         longCookie + "\r\nContent-Type: text/plain\r\n\r\nbody",
         "HTTP/1.0 200 Document Follows\r\nContent-Length: 4\r\nContent-Type: text/plain\r\nDate: <date>\r\n"
         "Server: Varevavo/1.0b3A (Win32; i386)\r\n" +
             longCookie + "\r\n\r\nbody"},
    };
    TestServer t;
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "CGI-BIN/out" + std::to_string(++n) + ".cgi";
        WriteScript(t, name, Printing(c.output));
        EXPECT_EQ(Get(t, "/" + name), c.expected) << c.name;
    }
}

// The gateway hands a script files, not pipes: it may ask their size, and
// seek in both, as it could in any file.
TEST(StandardCGI, StandardInputAndOutputAreFilesThatSeekAndHaveASize) {
    TestServer t;
    WriteScript(t, "CGI-BIN/seek.cgi",
                "#!/usr/bin/perl\n"
                "binmode STDIN; binmode STDOUT; $| = 1;\n"
                "my $size = (stat STDIN)[7];\n"
                "my $files = (-f STDIN ? 'in' : '-') . (-f STDOUT ? 'out' : '-');\n"
                "read STDIN, my $first, 5;\n"
                "my $back = seek(STDIN, 0, 0) ? 'back' : 'stuck';\n"
                "my $all = do { local $/; <STDIN> };\n"
                "print \"Content-Type: text/plain\\n\\n\";\n"
                "my $at = tell STDOUT;\n"
                "print \"xxxx $size $files $first $back $all\";\n"
                "seek STDOUT, $at, 0;\n"
                "print 'size';\n");
    const std::string response = Post(t, "/CGI-BIN/seek.cgi", "hello world", "Content-Type: text/plain\r\n");
    EXPECT_EQ(Body(response), "size 11 inout hello back hello world") << response;

    // A body of many blocks reaches the script whole, from its first byte.
    WriteScript(t, "CGI-BIN/cat.cgi",
                "#!/bin/sh\nprintf 'Content-Type: application/octet-stream\\n\\n'\nexec /bin/cat\n");
    std::string large(3 << 20, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) >> 8);
    EXPECT_EQ(Body(Post(t, "/CGI-BIN/cat.cgi", large, "Content-Type: application/octet-stream\r\n")), large);
    EXPECT_TRUE(TempDirEmptiesSoon(t.Home()));
}

// A script may leave behind a process that still writes to its output
// while the answer is being sent: the length announced and the bytes sent
// are the same, whatever it adds and whenever.
TEST(StandardCGI, OutputStillGrowingIsSentAsLongAsAnnounced) {
    TestServer t;
    WriteScript(t, "CGI-BIN/grow.cgi",
                "#!/bin/sh\nprintf 'Content-Type: text/plain\\n\\nstart\\n'\n"
                "( i=0; while [ $i -lt 200 ]; do echo more; i=$((i + 1)); done ) &\n");
    for (int i = 0; i < 10; ++i) {
        const std::string response = Get(t, "/CGI-BIN/grow.cgi");
        const size_t at = response.find("Content-Length: ");
        ASSERT_NE(at, std::string::npos) << response;
        EXPECT_EQ(std::stoul(response.substr(at + 16)), Body(response).size()) << response;
        EXPECT_TRUE(Body(response).starts_with("start\n")) << response;
    }
}

TEST(StandardCGI, HeadKeepsTheHeadOfAScriptsAnswer) {
    TestServer t;
    WriteScript(t, "CGI-BIN/raw.cgi", Printing("HTTP/1.0 299 Mine\r\nX-Mine: 1\r\n\r\nraw"));
    WriteScript(t, "CGI-BIN/doc.cgi", Printing("Content-Type: text/html\n\nhello"));
    EXPECT_EQ(t.Exchange("HEAD /CGI-BIN/raw.cgi HTTP/1.0\r\n\r\n"), "HTTP/1.0 299 Mine\r\nX-Mine: 1\r\n\r\n")
        << "a complete response of the script's own loses only its body";
    EXPECT_EQ(testing_support::WithoutDates(t.Exchange("HEAD /CGI-BIN/doc.cgi HTTP/1.0\r\n\r\n")),
              PlainHead("HTTP/1.0 200 Document Follows", 5, "text/html"));
}

TEST(StandardCGI, LargeOutputIsStreamedFromItsFile) {
    TestServer t;
    constexpr size_t kSize = 6 << 20;
    WriteScript(t, "CGI-BIN/big.cgi",
                "#!/bin/sh\nprintf 'Content-Type: application/octet-stream\\n\\n'\n/usr/bin/head -c " +
                    std::to_string(kSize) + " /dev/zero\n");
    const std::string response = Get(t, "/CGI-BIN/big.cgi");
    EXPECT_EQ(Head(response), PlainHead("HTTP/1.0 200 Document Follows", kSize, "application/octet-stream"));
    EXPECT_EQ(Body(response), std::string(kSize, '\0'));
}

// /proc/<pid>/stat holds the state after the command name in parentheses.
bool ProcessGone(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(StandardCGI, TimeOutKillsTheWholeScriptAndSendsItsPartialOutput) {
    TestServer t([](HTTPConfiguration& c) { c.CGITimeOut = 1000; });
    WriteScript(t, "CGI-BIN/slow.cgi",
                "#!/bin/sh\nprintf 'Content-Type: text/plain\\n\\npartial\\n'\n"
                "/bin/sleep 60 &\necho $! > helper.pid\n/bin/sleep 60\necho never\n");
    const auto start = std::chrono::steady_clock::now();
    const std::string response = Get(t, "/CGI-BIN/slow.cgi");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response, PlainHead("HTTP/1.0 200 Document Follows", 8, "text/plain") + "partial\n");
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_NE(t.Log("ERROR.LOG").find(R"(] StdCGI Launch \"C:\\HTTPD\\CGI-BIN\\slow.cgi\": Process timed out)" "\r\n"),
              std::string::npos);

    std::string helper;
    std::ifstream(t.Site("CGI-BIN/helper.pid")) >> helper;
    ASSERT_FALSE(helper.empty());
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ProcessGone(helper); }, 2000))
        << "the script's own child was killed with it";
}

TEST(StandardCGI, LaunchFailures) {
    const std::string launchError = StatusDocument("Standard CGI Launch Error");
    const struct {
        const char* name;
        const char* script;
        std::string text;
        std::filesystem::perms mode;
        std::string response;
        std::string logged;  // empty: nothing
    } cases[] = {
        {"missing interpreter: file not found, nothing logged, the status of the reset", "CGI-BIN/noint.cgi",
         "#!/no/such/interpreter\n", std::filesystem::perms(0755), PlainHead("HTTP/1.0 500 ", 0, ""), ""},
        {"Perl script with the default interpreter path, which does not exist", "CGI-BIN/default.pl",
         "print 1;\n", std::filesystem::perms(0644), PlainHead("HTTP/1.0 500 ", 0, ""), ""},
        {"not executable", "CGI-BIN/plain.cgi", "#!/bin/sh\n", std::filesystem::perms(0644),
         PlainHead("HTTP/1.0 500 Standard CGI Launch Error", launchError.size(), "text/html") + launchError,
         "Standard CGI Launch \\\"C:\\\\HTTPD\\\\CGI-BIN\\\\plain.cgi\\\": CreateProcess failed; error code = 5\r\n"},
        {"not a program", "CGI-BIN/text.cgi", "just text\n", std::filesystem::perms(0755),
         PlainHead("HTTP/1.0 500 Standard CGI Launch Error", launchError.size(), "text/html") + launchError,
         "Standard CGI Launch \\\"C:\\\\HTTPD\\\\CGI-BIN\\\\text.cgi\\\": CreateProcess failed; error code = 193\r\n"},
    };
    TestServer t;
    for (const auto& c : cases) {
        WriteScript(t, c.script, c.text, c.mode);
        const std::string before = t.Log("ERROR.LOG");
        EXPECT_EQ(Get(t, std::string("/") + c.script), c.response) << c.name;
        const std::string logged = t.Log("ERROR.LOG").substr(before.size());
        if (c.logged.empty())
            EXPECT_EQ(logged, "") << c.name;
        else
            EXPECT_TRUE(logged.ends_with("] " + c.logged)) << c.name << ": " << logged;
    }
    EXPECT_TRUE(TempDirEmptiesSoon(t.Home()));
}

TEST(StandardCGI, PerlScriptThroughPerlCmdLine) {
    TestServer t([](HTTPConfiguration& c) { c.PerlCmdLine = "/usr/bin/perl"; });
    WriteScript(t, "CGI-BIN/test.pl",
                "print \"Content-Type: text/plain\\n\\n\";\nprint \"$0\\n\", join('|', @ARGV), \"\\n\";\n",
                std::filesystem::perms(0644));
    const std::string body = t.Site("CGI-BIN/test.pl") + "\na|b\n";
    EXPECT_EQ(Get(t, "/CGI-BIN/test.pl?a+b"),
              PlainHead("HTTP/1.0 200 Document Follows", body.size(), "text/plain") + body);
    EXPECT_NE(t.Log("TRACE.LOG").find(R"(CmdLine: /usr/bin/perl \"C:\\HTTPD\\CGI-BIN\\test.pl\" a b Args: a+b)" "\r\n"),
              std::string::npos);
}

// A script's parsed page names the script as its document, not the command
// (interpreter and quotes) that ran it.
TEST(StandardCGI, ParsedOutputOfAPerlScriptNamesTheScript) {
    TestServer t([](HTTPConfiguration& c) {
        c.PerlCmdLine = "/usr/bin/perl";
        c.ProcessSSI = 1;
    });
    WriteScript(t, "CGI-BIN/page.pl",
                "print \"Content-Type: text/x-server-parsed-html\\n\\n\";\n"
                "print \"[<!--#echo var=\\\"DOCUMENT_NAME\\\"-->]\";\n",
                std::filesystem::perms(0644));
    const std::string response = Get(t, "/CGI-BIN/page.pl");
    EXPECT_NE(response.find("[C:\\HTTPD\\CGI-BIN\\page.pl]"), std::string::npos) << response;
}

}  // namespace
