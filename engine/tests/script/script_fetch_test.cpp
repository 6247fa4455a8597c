// A script's fetch against the local peers: option reading, methods, the
// order and case of headers, bodies as written, response headers and
// bodies, schemes refused, the body cap, redirects across hosts, and the
// JavaScript side (ok, text, json, "fetch failed: ").

#include "script/script_fetch.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <quorvel/testing/loopback_listener.hpp>
#include <quorvel/testing/peer_test.hpp>
#include <thread>

#include "quorvel/engine/script/js_script_runtime.hpp"

namespace quorvel::engine::script {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// One HTTP/1.1 exchange on a loopback socket, keeping the request's bytes
// as they arrived: the Node peers refuse methods outside their own list
// (lower-case or extension ones), which a script may send.
class RawListener {
  public:
    RawListener() {
        const auto opened = quorvel::testing::loopback_listener(1);
        fd_ = opened.fd;
        port_ = opened.port;
        // The launch policy matters: a deferred task would make wait_for in request() report
        // deferred, never ready. The descriptor is copied into the task, so serve_one works
        // without reading the object from the other thread.
        received_ = std::async(std::launch::async, [fd = fd_] { return serve_one(fd); });
    }
    ~RawListener() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/raw"; }
    // Gives the captured bytes once: get() empties the future, so a second call on the same
    // listener is not allowed. The wait of at most five seconds turns a fetch that never connected
    // into a readable mismatch instead of a hung test.
    std::string request() {
        return received_.wait_for(std::chrono::seconds(5)) == std::future_status::ready
                   ? received_.get()
                   : std::string("(nothing arrived)");
    }

  private:
    // Accepts a single connection, reads until the head and the announced body are in, answers,
    // and returns the request text. A listener therefore serves one fetch, and a test that needs
    // two exchanges makes two listeners.
    static std::string serve_one(int listener) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) return "(accept failed)";
        std::string text;
        char buffer[4096];
        // npos stands for "head not complete yet" and keeps the loop reading. Once the blank line
        // is seen it becomes the full request size: with the ten-byte body "raw {body}", that is
        // head_end + 4 + 10.
        std::size_t wanted = std::string::npos;
        while (text.size() < wanted) {
            const auto n = ::recv(client, buffer, sizeof buffer, 0);
            // A closed connection or a failed receive ends the read early; whatever arrived is
            // still returned, so the test's own checks show what was cut.
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            const auto head_end = text.find("\r\n\r\n");
            if (head_end != std::string::npos && wanted == std::string::npos) {
                std::size_t length = 0;
                // The match is case-sensitive and expects one space after the colon; 16 is the
                // length of that search text, so stoul starts at the first digit. Without the
                // header the length stays 0 and the request ends at its blank line.
                if (const auto at = text.find("Content-Length: "); at != std::string::npos)
                    length = std::stoul(text.substr(at + 16));
                wanted = head_end + 4 + length;
            }
        }
        // The declared length equals the two bytes of "ok", so the client knows where the body
        // ends without waiting for the close.
        const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
        return text;
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::future<std::string> received_;
};

class ScriptFetch : public quorvel::testing::PeerTest {
  protected:
    std::string url(std::string_view path) const { return peer->url("http", path); }
    std::string other_host(std::string_view path) const {
        return "http://127.0.0.2:" + std::to_string(peer->port("httpOtherHost")) +
               std::string(path);
    }

    // The outcome's JSON; the echo body parsed when it is JSON.
    static Json fetched(std::string_view target, std::string_view options = "{}") {
        // The parse throws on text that is not JSON, so each use also checks that do_fetch answers
        // failures as JSON. No deadline is passed here; the deadline test calls do_fetch directly.
        return Json::parse(do_fetch(target, options));
    }
    // Parses without exceptions: a body that is not JSON gives a discarded value, and a missing
    // body gives null after the failed expectation has printed the whole outcome.
    static Json echo(const Json& outcome) {
        EXPECT_TRUE(outcome.contains("body")) << outcome.dump();
        return Json::parse(outcome.value("body", std::string("null")), nullptr, false);
    }
    // A failed fetch has `__error` as its sole member; a status or body next to it fails the size
    // check.
    static std::string error(const Json& outcome) {
        EXPECT_TRUE(outcome.contains("__error")) << outcome.dump();
        EXPECT_EQ(outcome.size(), 1u);
        return outcome.value("__error", std::string());
    }
};

TEST_F(ScriptFetch, DefaultsSendAGetWithoutBody) {
    // Empty text, blanks, an empty object and explicit nulls must all mean the same defaults, so
    // null counts as "not given" rather than as a wrong type.
    for (const char* options : {"", "   ", "{}", R"({"method":null,"headers":null,"body":null})"}) {
        const Json outcome = fetched(url("/echo/plain"), options);
        EXPECT_EQ(outcome["status"], 200) << options;
        const Json seen = echo(outcome);
        EXPECT_EQ(seen["method"], "GET") << options;
        EXPECT_EQ(seen["bodyBytes"], 0) << options;
        EXPECT_EQ(seen["headers"]["accept"], "*/*") << options;
    }
}

TEST_F(ScriptFetch, UnreadableOptionsAndBadMethodsSendNothing) {
    // The cases are a number, a string, an unfinished array, a header value and a body of the
    // wrong type, a repeated key and a numeric method. The repeated key is refused even though
    // both values are good methods, rather than letting one of them win.
    for (const char* options : {"5", "\"GET\"", "[", R"({"headers":{"X":1}})", R"({"body":{}})",
                                R"({"method":"GET","method":"PUT"})", R"({"method":7})"}) {
        const std::string text = error(fetched(url("/echo"), options));
        EXPECT_TRUE(text.starts_with("bad fetch options: ")) << options << ": " << text;
    }
    // These options are well-formed JSON, so they pass the reading step and fail on the method
    // itself, with a different prefix. An empty name, a space, a line break and parentheses cannot
    // appear in an HTTP method; a line break would otherwise end the request line early.
    for (const char* method : {"", "GE T", "GET\r\n", "(x)"}) {
        const Json options = {{"method", method}};
        EXPECT_EQ(error(fetched(url("/echo"), options.dump())), "bad method: invalid HTTP method")
            << method;
    }
}

TEST_F(ScriptFetch, MethodsHeadersAndBodiesAsTheScriptWroteThem) {
    RawListener lower;
    // Json keeps object keys sorted, so the headers reach do_fetch as A-Upper, X-lower, Zed
    // whatever order is written here. The order checked below is that sorted one.
    const Json options = {{"method", "patch"},
                          {"headers", {{"X-lower", "2"}, {"A-Upper", "1"}, {"Zed", "z"}}},
                          {"body", "raw {body}"}};
    EXPECT_EQ(fetched(lower.url(), options.dump())["body"], "ok");
    const std::string seen = lower.request();
    EXPECT_TRUE(seen.starts_with("patch /raw HTTP/1.1\r\n")) << seen;
    const auto upper = seen.find("\r\nA-Upper: 1\r\n");
    const auto x = seen.find("\r\nX-lower: 2\r\n");
    const auto zed = seen.find("\r\nZed: z\r\n");
    // npos is the largest value of its type, so the rising chain together with the last test
    // proves that all three headers were found, not just that they are in order.
    EXPECT_TRUE(upper < x && x < zed && zed != std::string::npos) << seen;
    // A body given without a Content-Type goes out without one; none is made up for it.
    EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << seen;
    EXPECT_TRUE(seen.ends_with("\r\n\r\nraw {body}")) << seen;

    RawListener extension;
    const Json custom = {{"method", "X-PURGE"}, {"headers", {{"Accept", "text/plain"}}}};
    EXPECT_EQ(fetched(extension.url(), custom.dump())["status"], 200);
    const std::string purge = extension.request();
    EXPECT_TRUE(purge.starts_with("X-PURGE /raw HTTP/1.1\r\n")) << purge;
    EXPECT_NE(purge.find("\r\nAccept: text/plain\r\n"), std::string::npos) << purge;
    EXPECT_EQ(purge.find("*/*"), std::string::npos) << purge;

    // The body is a JSON string that happens to hold JSON text. It must arrive as that same text,
    // not parsed and written again.
    const Json posted = echo(fetched(url("/echo"), R"({"method":"POST","body":"{\"a\":1}"})"));
    EXPECT_EQ(posted["method"], "POST");
    EXPECT_EQ(posted["body"], "{\"a\":1}");
}

TEST_F(ScriptFetch, ResponsesOfAnyStatusWithTheirHeadersAndBodies) {
    // An HTTP error status is an ordinary outcome with a status and a body; `__error` is kept for
    // exchanges that failed.
    const Json missing = fetched(url("/status/404?body=gone&type=text/plain"));
    EXPECT_EQ(missing["status"], 404);
    EXPECT_EQ(missing["body"], "gone");

    const Json headers =
        fetched(url("/response-headers?X-Twice=first&X-Twice=second&X-High=a%FFb&X-Ok=v"));
    // Names come back in lower case, and of a repeated header the last value is kept. The value
    // holding the byte 0xFF, which is not valid UTF-8, comes back empty while its name stays.
    EXPECT_EQ(headers["headers"]["x-twice"], "second");
    EXPECT_EQ(headers["headers"]["x-high"], "");
    EXPECT_EQ(headers["headers"]["x-ok"], "v");
    std::string last;
    for (const auto& [name, value] : headers["headers"].items()) {
        EXPECT_LT(last, name);  // ascending byte order
        last = name;
    }

    const Json invalid = fetched(url("/base64/_3-_?type=text/plain"));  // 0xFF 0x7F 0xBF
    // Each byte that is not valid UTF-8 becomes U+FFFD, written as EF BF BD, and 0x7F passes
    // unchanged, so three received bytes become seven. A body can thus grow on its way into the
    // outcome.
    EXPECT_EQ(invalid["body"], "\xEF\xBF\xBD\x7F\xEF\xBF\xBD");

    // The script must see the decoded text for each of these codings; the plain word would not be
    // found if the compressed bytes were handed on.
    for (const char* coding : {"gzip", "deflate", "br", "zstd"}) {
        const Json compressed =
            fetched(url(std::string("/compressed/") + coding + "?text=squeezed"));
        EXPECT_EQ(compressed["status"], 200) << coding;
        EXPECT_NE(compressed.value("body", "").find("squeezed"), std::string::npos)
            << coding << ": " << compressed.dump();
    }
}

TEST_F(ScriptFetch, OnlyHttpAndHttpsForTheFirstRequestAndEveryRedirect) {
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        EXPECT_FALSE(error(fetched(target)).empty()) << target;
    }
    // The first request is plain http and goes through, so the refusal has to come from the check
    // on the redirect's target. The error must mention the scheme to show it was not some other
    // failure.
    const std::string to_file = url("/redirect/302?to=file:///etc/passwd");
    const std::string text = error(fetched(to_file));
    EXPECT_NE(text.find("file"), std::string::npos) << text;
}

TEST_F(ScriptFetch, TheDecodedBodyIsCappedAt64MiB) {
    // 64 << 20 is 67108864, so this asks for one byte more than the limit. The cap counts decoded
    // bytes, since the compressed reply can be far smaller than what it unpacks to.
    const std::string text = error(fetched(url("/bomb/zstd/" + std::to_string((64 << 20) + 1))));
    EXPECT_EQ(text, "response body exceeds the limit of 67108864 bytes");
    const Json within = fetched(url("/bytes/" + std::to_string(1 << 20)));
    EXPECT_EQ(within.value("body", "").size(), std::size_t{1} << 20);
}

TEST_F(ScriptFetch, RedirectsAreFollowedWithoutCredentialsToAnotherHost) {
    // Two headers that carry credentials and one that does not, so the tests below can tell
    // dropping the credentials from dropping every header.
    const Json credentials = {
        {"headers",
         {{"Authorization", "Bearer t0ken"}, {"Cookie", "session=abc"}, {"X-Trace", "kept"}}}};
    // A redirect that stays on the same host keeps the Authorization header.
    const Json same = echo(fetched(url("/redirect/302?path=/echo/same"), credentials.dump()));
    EXPECT_EQ(same["path"], "/echo/same");
    EXPECT_EQ(same["headers"]["authorization"], "Bearer t0ken");

    const Json other = echo(
        fetched(url("/redirect/307?listener=httpOtherHost&path=/echo/other"), credentials.dump()));
    EXPECT_EQ(other["path"], "/echo/other");
    EXPECT_EQ(other["listener"], "httpOtherHost");
    // The echoed names are in lower case, so these lookups would miss a header written as the
    // script wrote it. X-Trace below shows that the other headers still cross to the new host.
    EXPECT_FALSE(other["headers"].contains("authorization"));
    EXPECT_FALSE(other["headers"].contains("cookie"));
    EXPECT_EQ(other["headers"]["x-trace"], "kept");

    // An endless redirect has to end in an error, while a chain of ten still reaches its target,
    // so any limit on redirects must allow at least ten.
    EXPECT_FALSE(error(fetched(url("/redirect-loop"))).empty());
    EXPECT_EQ(echo(fetched(url("/redirect-chain/10")))["path"], "/echo");
}

TEST_F(ScriptFetch, TheCallersDeadlineEndsTheExchange) {
    const auto started = std::chrono::steady_clock::now();
    // The deadline is a point on the steady clock, not a duration, so it is computed right at the
    // call.
    const Json outcome =
        Json::parse(do_fetch(url("/delay/5000"), "{}", std::chrono::steady_clock::now() + 300ms));
    EXPECT_NE(error(outcome).find("timed out"), std::string::npos) << outcome.dump();
    // The bound lies well below the requested delay of 5000, so a fetch that sat out the reply and
    // only then reported a time-out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(ScriptFetch, TheScriptsFetchFunction) {
    const auto runtime = make_js_script_runtime();
    const std::map<std::string, std::string> vars{{"base", url("")}};
    const std::optional<std::string> none;
    // One script covers both names, fetch and qv.fetch, and both outcomes: a 404 resolves with ok
    // false, whereas a refused scheme or bad options reject and are caught. The fields of the
    // returned object come back in set_vars as text, so true is "true" and 404 is "404".
    const auto result = runtime->run_hook(HookCall{
        "pre",
        "const found = await fetch(vars.base + '/echo/js', {method: 'POST', body: 'b'});\n"
        "const missing = await qv.fetch(vars.base + '/status/404?body=nope');\n"
        "let failed; try { await fetch('file:///etc/passwd'); } catch (e) { failed = e.message; }\n"
        "let bad; try { await fetch(vars.base, {headers: {n: 1}}); } catch (e) { bad = e.message; "
        "}\n"
        "return {ok: found.ok, path: (await found.json()).path, missingOk: missing.ok,\n"
        "  missingStatus: missing.status, missingText: await missing.text(),\n"
        "  type: missing.headers['content-type'], failed, bad};",
        none, none, vars, nullptr});
    // This must stop the test on failure, since the lines below read the result's value.
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->set_vars.at("ok"), "true");
    EXPECT_EQ(result->set_vars.at("path"), "/echo/js");
    EXPECT_EQ(result->set_vars.at("missingOk"), "false");
    EXPECT_EQ(result->set_vars.at("missingStatus"), "404");
    EXPECT_EQ(result->set_vars.at("missingText"), "nope");
    EXPECT_TRUE(result->set_vars.contains("type"));
    EXPECT_TRUE(result->set_vars.at("failed").starts_with("fetch failed: "))
        << result->set_vars.at("failed");
    // Both prefixes stack: the JavaScript side puts "fetch failed: " before the option reader's
    // own message.
    EXPECT_TRUE(result->set_vars.at("bad").starts_with("fetch failed: bad fetch options: "))
        << result->set_vars.at("bad");
}

TEST_F(ScriptFetch, AFetchCutByTheScriptsTimeOutEndsTheRunWithTheTimeOut) {
    const auto runtime = make_js_script_runtime(ScriptLimits{.time_out = 400ms});
    const std::map<std::string, std::string> vars{{"base", url("")}};
    const std::optional<std::string> none;
    const auto started = std::chrono::steady_clock::now();
    // Even a script that catches the fetch failure does not go on.
    const auto result = runtime->run_hook(
        HookCall{"pre",
                 "qv.log('asking'); try { await fetch(vars.base + '/delay/5000'); } catch (e) {}\n"
                 "return {after: 'yes'};",
                 none, none, vars, nullptr});
    ASSERT_FALSE(result);
    // The limit of 400 ms is shown as 1s in the message, and the lines logged before the cut are
    // appended to it. The returned `after` never appears, because the run ends as an error even
    // though the script caught the rejection.
    EXPECT_EQ(result.error().display(),
              "script failed: script failed: pre-request script exceeded the 1s time limit (log: "
              "asking)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// What a hook answers, run with the peer's base URL in `vars.base`.
std::expected<HookResult, EngineError> run_with_base(const std::string& base, std::string_view code,
                                                     ScriptDeadline deadline = std::nullopt) {
    // The runtime has the default limits and the script gets `base` as its only variable. Tests
    // that need another time limit or more variables build their own runtime.
    const auto runtime = make_js_script_runtime();
    const std::map<std::string, std::string> vars{{"base", base}};
    const std::optional<std::string> none;
    return runtime->run_hook(HookCall{"pre", code, none, none, vars, nullptr, deadline});
}

// The peer holds rendezvous requests until all of a group are in, so the
// group passes only when its fetches are in flight at the same time.
TEST_F(ScriptFetch, FetchesInFlightRunSideBySide) {
    // The process id and the clock make the key differ between runs, so fetches left from another
    // run cannot fill this group. The count is added to it below, giving the groups of two and
    // three separate keys.
    const std::string key =
        std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    for (const int count : {2, 3}) {
        const std::string code = "const url = vars.base + '/rendezvous/" + key + "-" +
                                 std::to_string(count) + "?count=" + std::to_string(count) +
                                 "&wait=4000';\n"
                                 "const all = await Promise.all(Array.from({length: " +
                                 std::to_string(count) +
                                 "}, () => fetch(url)));\n"
                                 "return {statuses: all.map((r) => r.status).join(','),\n"
                                 "  arrived: (await all[0].json()).arrived};";
        const auto result = run_with_base(url(""), code);
        ASSERT_TRUE(result) << result.error().display();
        // If the fetches ran one after another, the first would wait at the peer for partners that
        // had not been sent yet, and the group could not fill.
        EXPECT_EQ(result->set_vars.at("statuses"), count == 2 ? "200,200" : "200,200,200");
        EXPECT_EQ(result->set_vars.at("arrived"), std::to_string(count));
    }
}

// A fetch the script never awaits is cancelled when the run ends; the run
// does not wait for it.
TEST_F(ScriptFetch, AFetchStillRunningWhenTheScriptEndsIsCancelled) {
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        run_with_base(url(""), "fetch(vars.base + '/delay/6000'); return {done: 'yes'};");
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->set_vars.at("done"), "yes");
    // The bound is below the delay of 6000, so a run that waited for its abandoned fetch would
    // fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

// The caller's deadline drops a fetch in flight with the run, as the
// caller's time-out.
TEST_F(ScriptFetch, TheCallersDeadlineDropsAFetchInFlight) {
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        run_with_base(url(""),
                      "try { await fetch(vars.base + '/delay/6000'); } catch (e) {}\n"
                      "return {after: 'yes'};",
                      std::chrono::steady_clock::now() + 300ms);
    ASSERT_FALSE(result);
    // The kind must be Timeout even though the script catches the rejection. The script's own
    // limit, in contrast, is reported as a script failure.
    EXPECT_EQ(result.error().kind(), EngineError::Kind::Timeout) << result.error().display();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

// The process's resident size from /proc/self/status ("VmRSS" or "VmHWM",
// the peak since it was last reset), in bytes.
std::size_t status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon check keeps a field from matching a longer name that merely starts with it.
        // For "VmRSS:   1234 kB", stoull skips the blanks and stops before the unit, and 1234 *
        // 1024 gives 1263616 bytes. A field that is not found gives 0.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// A body just under the 64 MiB cap is held only a few times over on its
// way to the script, even when every byte of it must be escaped in the
// outcome's JSON text (six bytes each): the text that could never fit in
// the script's memory is not written at all.
TEST_F(ScriptFetch, ALargeBodyIsHeldOnlyAFewTimesOnItsWayToTheScript) {
    constexpr std::size_t kBody = std::size_t{60} << 20;
    constexpr std::size_t kCap = std::size_t{64} << 20;
    // Bytes 01 and 00 each need a six-byte escape in JSON, which would make 360 MiB of text from
    // 60 MiB. ff is not valid UTF-8 and grows to three bytes, 180 MiB. The last case leaves the
    // content to the peer.
    for (const char* fill : {"&fill=01", "&fill=00", "&fill=ff", ""}) {
        {
            // The inner scope closes the stream, and so writes the reset out, before the starting
            // size is read. Without the reset an earlier round's peak would count against this
            // one.
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // the peak starts again from the current size
        }
        const std::size_t before = status_bytes("VmRSS");
        ASSERT_GT(before, 0u);
        const auto result = run_with_base(
            url(""), "let seen;\ntry {\n  const r = await fetch(vars.base + '/bytes/" +
                         std::to_string(kBody) + "?chunked=1" + fill +
                         "');\n  seen = (await r.text()).length;\n} catch (e) { seen = "
                         "String(e); }\nreturn {seen};");
        // Read straight after the run, so that the checks below add nothing to the peak.
        const std::size_t peak = status_bytes("VmHWM");
        ASSERT_TRUE(result) << result.error().display();
        // Either the script held the body or the engine said it could not.
        EXPECT_TRUE(result->set_vars.at("seen") == std::to_string(kBody) ||
                    result->set_vars.at("seen").find("out of memory") != std::string::npos)
            << fill << ": " << result->set_vars.at("seen");
        // The sizes are unsigned, so min keeps a peak below the starting size at zero growth
        // instead of wrapping round. The allowance is 192 MiB, which a single fully escaped copy
        // of 360 MiB would already break.
        EXPECT_LE(peak - std::min(peak, before), 3 * kCap)
            << fill << ": peak grew by " << ((peak - before) >> 20) << " MiB";
    }
}

// A reply the script's memory cannot read fails its fetch as any fetch
// fails, naming the body's size and the runtime's limit, and the script
// goes on; a smaller one is read whole.
TEST_F(ScriptFetch, AReplyTheScriptCannotHoldSaysHowLargeItWas) {
    const std::string code =
        "let seen;\ntry {\n  const r = await fetch(vars.base + '/bytes/' + vars.size);\n  seen "
        "= String((await r.text()).length);\n} catch (e) { seen = String(e); }\nreturn {seen};";
    // The script holds the reply's text and the body read from it at once: twice 20 MiB fits in 64
    // MiB, whereas twice 32 MiB uses up the whole limit before anything else is stored.
    for (const std::size_t size : {std::size_t{20} << 20, std::size_t{32} << 20}) {
        SCOPED_TRACE(size);
        const auto runtime = make_js_script_runtime();
        const std::map<std::string, std::string> vars{{"base", url("")},
                                                      {"size", std::to_string(size)}};
        const std::optional<std::string> none;
        const auto result = runtime->run_hook(HookCall{"pre", code, none, none, vars, nullptr});
        ASSERT_TRUE(result) << result.error().display();
        // 24 MiB only separates the two sizes tried here; it is not a limit of the runtime. The
        // leading "Error: " comes from String(e) in the script, and the rest is the fetch's own
        // message.
        const std::string expected =
            size < (std::size_t{24} << 20)
                ? std::to_string(size)
                : "Error: fetch failed: out of memory: the response body of " +
                      std::to_string(size) +
                      " bytes cannot be read into the script, whose memory is limited to "
                      "67108864 bytes and must hold both the reply's text and the body read "
                      "from it";
        EXPECT_EQ(result->set_vars.at("seen"), expected);
    }
}

}  // namespace
}  // namespace quorvel::engine::script
