/*
 * Tests redactSecrets, which masks the values of secret keys in logged text, and Log, which writes
 * stamped lines to a file. The redaction tests cover plain, quoted, escaped, percent-encoded and
 * colon-separated forms, and texts that must come out unchanged. The LogFile fixture makes a
 * temporary directory, points the log at a file inside it and turns off the copy to standard
 * error. Its TearDown restores the log file, standard error output and minimum level, so later
 * tests see the defaults. The file tests check the line format, level filtering, escaping of line
 * breaks and control bytes, the file mode, and that lines from several threads do not interleave.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "kit/foundation/log.h"

namespace {

TEST(Redaction, MasksSecretValuesAndNothingElse)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // Key names match regardless of case, and a value is masked up to its separator: &, ;, a
    // blank, a closing quote or the end of the line. Names that only contain a secret name are
    // left alone. Cookie, Set-Cookie and Authorization headers are masked to the end of the line.
    // In "old_password=a%26b&password=c", the encoded %26 is part of the value, so masking runs on
    // to the real &. An empty value is still marked with ***.
    const Case cases[] = {
        { "user_slug=bob&password=hunter2&S=tok3n", "user_slug=bob&password=***&S=***" },
        { "GET /v2/x?path=%2Fa&S=abc123 HTTP/1.1", "GET /v2/x?path=%2Fa&S=*** HTTP/1.1" },
        { "old_password=a%26b&password=c", "old_password=***&password=***" },
        { "Password=Secret", "Password=***" },
        { R"({"username":"bob","password":"p\"w","keep":1})", R"({"username":"bob","password":"***","keep":1})" },
        { R"({"password" : "x", "old_password":null})", R"({"password" : "***", "old_password":***})" },
        { "{\n    S = abc;\n    password = \"two words\";\n    path = /a;\n}",
            "{\n    S = ***;\n    password = \"***\";\n    path = /a;\n}" },
        { "Cookie: X-SESSION=abc; other=def\nAccept: */*", "Cookie: ***\nAccept: */*" },
        { "set-cookie: sid=1; Path=/; HttpOnly", "set-cookie: ***" },
        { "password=", "password=***" },
        // The session id, wherever it stands.
        { "X-TOLVAR-SESS-ID=abc123;language=en;", "X-TOLVAR-SESS-ID=***;language=en;" },
        { "GET /v2/x?X-TOLVAR-SESS-ID=abc&path=%2F", "GET /v2/x?X-TOLVAR-SESS-ID=***&path=%2F" },
        { R"({"X-TOLVAR-SESS-ID":"abc","user_id":7})", R"({"X-TOLVAR-SESS-ID":"***","user_id":7})" },
        { R"({"x-tolvar-sess-id" : "abc"})", R"({"x-tolvar-sess-id" : "***"})" },
        { "{\n    \"X-TOLVAR-SESS-ID\" = abc;\n}", "{\n    \"X-TOLVAR-SESS-ID\" = ***;\n}" },
        { "X-TOLVAR-SESS-ID: abc\nAccept: */*", "X-TOLVAR-SESS-ID: ***\nAccept: */*" },
        { R"({"password":"unterminated)", R"({"password":"***)" },
        // The push device token of the device registration, other tokens and push keys.
        { "imei=0f3a9c&device_type=2&S=abc", "imei=***&device_type=2&S=***" },
        { "POST /v2/mobile/delete?IMEI=0f3a9c", "POST /v2/mobile/delete?IMEI=***" },
        { R"({"token":"t0k","push_key":"pk1","SMS_TOKEN":"123456","sms_token":"654321"})",
            R"({"token":"***","push_key":"***","SMS_TOKEN":"***","sms_token":"***"})" },
        { "{\n    Token = abc;\n    \"push_key\" = def;\n}", "{\n    Token = ***;\n    \"push_key\" = ***;\n}" },
        { "Authorization: Bearer abc.def\nAccept: */*", "Authorization: ***\nAccept: */*" },
        { "authorization: Basic Ym9iOmh1bnRlcjI=", "authorization: ***" },
        { R"({"Authorization":"Bearer abc"})", R"({"Authorization":"***"})" },
        { "Token: abc\nSMS_TOKEN: 123", "Token: ***\nSMS_TOKEN: ***" },
        { "token_type=bearer&tokens=2&imei_hint=x", "token_type=bearer&tokens=2&imei_hint=x" },
        // Not secrets: other keys that only contain the names, prose, and keys without values.
        { "CS=1&Sx=2&s=3&passwordHint=4", "CS=1&Sx=2&s=3&passwordHint=4" },
        { "Wrong password: try again", "Wrong password: try again" },
        { "the S key", "the S key" },
        { "X-TOLVAR-SESS-IDS=1&MY-X-TOLVAR-SESS-ID=2", "X-TOLVAR-SESS-IDS=1&MY-X-TOLVAR-SESS-ID=2" },
        { "", "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(kit::redactSecrets(c.input), c.expected);
    }
}

// A reply or a request logged inside another one: JSON escaped into a JSON string, a form or
// JSON text percent-encoded into a form value, and loose "key: value" lines.
TEST(Redaction, MasksSecretsThatAreEscapedEncodedOrUnquoted)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // Escaped quotes are matched at any depth of escaping, and an escaped value ends at its
    // escaped closing quote. Encoded separators count as separators. In
    // "next=%2Fbind%3Fimei%3Dv%26type%3D2", only v is masked, because %26 ends it. A colon key
    // takes the rest of its line, but only at a line start or after a separator. So in "Enter your
    // password: twice", the prose before the key keeps the value.
    const Case cases[] = {
        // JSON escaped once, twice, and with escapes inside the value.
        { R"({\"imei\":\"v\"})", R"({\"imei\":\"***\"})" },
        { R"({"body":"{\"password\":\"p\\\"w\",\"user\":\"bob\"}"})",
            R"({"body":"{\"password\":\"***\",\"user\":\"bob\"}"})" },
        { R"({"body":"{\"S\":\"a\\\\\",\"n\":1}"})", R"({"body":"{\"S\":\"***\",\"n\":1}"})" },
        { R"(\\\"S\\\":\\\"abc\\\",\\\"n\\\":1)", R"(\\\"S\\\":\\\"***\\\",\\\"n\\\":1)" },
        { R"({\"token\":12345,\"n\":1})", R"({\"token\":***,\"n\":1})" },
        { R"({\"X-TOLVAR-SESS-ID\" : \"abc\"})", R"({\"X-TOLVAR-SESS-ID\" : \"***\"})" },
        // An escaped value cut short is masked to the end; a plain quote ends it.
        { R"({\"password\":\"abc)", R"({\"password\":\"***)" },
        { R"("{\"password\":\"abc" and more)", R"("{\"password\":\"***" and more)" },
        // Percent-encoded forms and JSON inside a form value or a query.
        { "imei%3Dv", "imei%3D***" },
        { "next=%2Fbind%3Fimei%3Dv%26type%3D2", "next=%2Fbind%3Fimei%3D***%26type%3D2" },
        { "q=Password%3dsecret%2Bone&x=2", "q=Password%3d***&x=2" },
        { "data=%7B%22password%22%3A%22p%20w%22%2C%22keep%22%3A1%7D", "data=%7B%22password%22%3A%22***%22%2C%22keep%22%3A1%7D" },
        { "cb=x%26X-TOLVAR-SESS-ID%3Dabc", "cb=x%26X-TOLVAR-SESS-ID%3D***" },
        // A key without quotes and a colon, at the start of a line or after a separator: the
        // value runs to the end of the line, as it may hold blanks.
        { "password: v", "password: ***" },
        { "user: bob, password: hunter2\nnext", "user: bob, password: ***\nnext" },
        { "  old_password: two words\n", "  old_password: ***\n" },
        { "{ S: abc", "{ S: ***" },
        { "next=%0Apassword%3A%20two%20words&x=1", "next=%0Apassword%3A%20***&x=1" },
        { R"({"msg":"password: a b","n":1})", R"({"msg":"password: ***","n":1})" },
        // Names of tokens.
        { "device_token=abc&access_token=def", "device_token=***&access_token=***" },
        { R"({"deviceToken":"abc","refresh_token":"x"})", R"({"deviceToken":"***","refresh_token":"***"})" },
        { "Device-Token: abc\nAccept: */*", "Device-Token: ***\nAccept: */*" },
        // Still not secrets: prose, names that only contain the words, escapes of other text.
        { "Enter your password: twice", "Enter your password: twice" },
        { "deviceTokenStr is (12 bytes)", "deviceTokenStr is (12 bytes)" },
        { "tokenizer=1&token_count=2", "tokenizer=1&token_count=2" },
        { "path=%2Fpassword%2Fnotes.txt&size=10", "path=%2Fpassword%2Fnotes.txt&size=10" },
        { "done 100%25 of 50%3Dhalf", "done 100%25 of 50%3Dhalf" },
        { R"(say \"S\" twice)", R"(say \"S\" twice)" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(kit::redactSecrets(c.input), c.expected);
    }
}

// Every file test starts with an empty, private log file and leaves no files behind.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "kit-log-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why it is given the string's
        // writable buffer. A failed assertion here stops the test before it writes anywhere.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_dir = pattern;
        m_path = m_dir + "/app.log";
        ASSERT_TRUE(kit::Log::setLogFile(m_path).ok());
        kit::Log::setWritesToStandardError(false);
    }

    void TearDown() override
    {
        (void)kit::Log::setLogFile("");
        kit::Log::setWritesToStandardError(true);
        // Log settings outlive a test, so the defaults are restored for the tests that follow.
        kit::Log::setMinimumLevel(kit::LogLevel::Info);
        std::filesystem::remove_all(m_dir);
    }

    // Reads the log file back as lines, without their line endings.
    std::vector<std::string> lines() const
    {
        std::ifstream in(m_path);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(LogFile, WritesStampedRedactedLinesAtOrAboveTheMinimumLevel)
{
    kit::Log::setMinimumLevel(kit::LogLevel::Info);
    // Debug is below the Info minimum, so this message is dropped.
    kit::Log::debug("hidden");
    kit::Log::info("post: user=a&password=secret");
    kit::Log::warning("first\nsecond");
    kit::Log::error("bell\x07");

    auto written = lines();
    // Four lines: the info line, two lines for the warning with its line break, and the error
    // line.
    ASSERT_EQ(written.size(), 4u);
    // "2026-12-13 08:30:00.123 [info] ..."
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    ASSERT_GT(written[0].size(), shape.size());
    // Each d in the shape must be a digit and every other character must match exactly, which
    // checks the timestamp's layout.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = written[0][i] >= '0' && written[0][i] <= '9';
        EXPECT_TRUE(shape[i] == 'd' ? digit : written[0][i] == shape[i]) << written[0];
    }
    // The message is redacted before it is written, so the password never reaches the file.
    EXPECT_EQ(written[0].substr(shape.size()), "[info] post: user=a&password=***");
    EXPECT_NE(written[1].find("[warning] first"), std::string::npos);
    // A line break in a message cannot start a line that looks like a log line of its own.
    EXPECT_EQ(written[2], "    second");
    // The bell byte is written as the four characters \x07, not as the raw byte.
    EXPECT_NE(written[3].find("[error] bell\\x07"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    // Only the owner may read and write the log, since it can hold request details.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFile, LinesFromManyThreadsNeverInterleave)
{
    std::vector<std::thread> threads;
    // Six threads each write 100 lines of 200 copies of their own letter, 600 lines in all.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            std::string text(200, static_cast<char>('a' + t));
            for (int i = 0; i < 100; ++i)
                kit::Log::info(text);
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto written = lines();
    ASSERT_EQ(written.size(), 600u);
    for (auto& line : written) {
        // The text after "] " must be exactly 200 of one letter. Any mixing of writes would change
        // the length or mix letters.
        auto text = line.substr(line.find("] ") + 2);
        ASSERT_EQ(text.size(), 200u);
        EXPECT_EQ(text, std::string(200, text[0]));
    }
}

TEST(Log, RefusesALogFileItCannotOpen)
{
    // The folder does not exist, so opening the file must fail and the log must report it with the
    // "log" domain.
    auto status = kit::Log::setLogFile("/nonexistent-folder/for/sure/app.log");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain, "log");
}

}
