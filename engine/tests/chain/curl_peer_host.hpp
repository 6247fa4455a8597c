/*
 * Runs chain requests as real HTTP transfers and returns each reply with its status, time, body
 * and lower-case header names. send substitutes variables first, then sets up the shared handle
 * and runs the transfer while on_body and on_header fill the response. Because the handle outlives
 * each send, connections, cookies and options carry over, so send sets or resets what the request
 * before it may have left. cookies reads the same handle's jar, so it shows what the transfers so
 * far have stored.
 */
#pragma once
// A chain host that sends over one libcurl handle (keep-alive) to the local
// peers. A stand-in until the Engine's HTTP handler can serve as the host:
// it substitutes the URL, headers and body strictly, honours the deadline by
// the time left, and keeps libcurl's cookie engine as the jar.

#include <curl/curl.h>

#include <string>

#include "quorvel/engine/chain/chain_host.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::chain::testing {

class CurlPeerHost : public ChainHost {
  public:
    CurlPeerHost() : curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // an in-memory jar
    }
    ~CurlPeerHost() override { curl_easy_cleanup(curl_); }
    // The handle is a raw pointer that the destructor cleans up, so a copy would clean it up
    // twice.
    CurlPeerHost(const CurlPeerHost&) = delete;
    CurlPeerHost& operator=(const CurlPeerHost&) = delete;

    // All substitution comes before the first option is set, so an unresolved variable returns its
    // error with the handle untouched and nothing sent.
    std::expected<SendOutcome, EngineError> send(std::string_view, const schema::Request& request,
                                                 const schema::Environment& environment,
                                                 Deadline deadline) override {
        auto url = engine::substitute_checked(request.url, environment.variables, true,
                                              [] { return "url"; });
        if (!url) return std::unexpected(url.error());
        std::string body;
        if (request.body) {
            auto content = engine::substitute_checked(request.body->content, environment.variables,
                                                      true, [] { return "body"; });
            if (!content) return std::unexpected(content.error());
            body = std::move(*content);
        }
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) {
            auto text = engine::substitute_checked(value, environment.variables, true,
                                                   [&] { return "header " + name; });
            if (!text) {
                // The list built so far belongs to this function, so the early return must free
                // it.
                curl_slist_free_all(headers);
                return std::unexpected(text.error());
            }
            headers = curl_slist_append(headers, (name + ": " + *text).c_str());
        }
        EngineResponse response;
        curl_easy_setopt(curl_, CURLOPT_URL, url->c_str());
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST,
                         std::string(schema::name_of(request.method)).c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        if (request.body) {
            // libcurl keeps this pointer and does not copy the data, so body has to live until the
            // transfer ends. The explicit size on the next line lets a body hold null bytes.
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        } else {
            // After a POST this takes the handle out of post mode, or libcurl would go on using
            // the last body's pointer.
            curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST,
                             std::string(schema::name_of(request.method)).c_str());
        }
        long timeout_ms = 0;
        if (deadline) {
            // As the engine's exchange does: libcurl may fire up to 1 ms
            // early, and the transfer must not end before the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            // With 99.2 ms left this gives 100 + 1 = 101. A deadline already past is clamped to 0
            // and becomes 1, because 0 means no limit to libcurl; without a deadline that same 0
            // clears the limit of an earlier send.
            timeout_ms = std::max<long>(0, static_cast<long>(left.count())) + 1;
        }
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeout_ms);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlPeerHost::on_body);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlPeerHost::on_header);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &response);
        const CURLcode code = curl_easy_perform(curl_);
        // The handle would otherwise keep a pointer to the freed list.
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        // Only the transfer is judged here: a 404 or 500 still yields CURLE_OK and goes back as a
        // normal response.
        if (code != CURLE_OK) {
            if (code == CURLE_OPERATION_TIMEDOUT) {
                return std::unexpected(EngineError::timeout(curl_easy_strerror(code)));
            }
            return std::unexpected(EngineError::http(curl_easy_strerror(code)));
        }
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<std::uint16_t>(status);
        curl_off_t total_us = 0;
        curl_easy_getinfo(curl_, CURLINFO_TOTAL_TIME_T, &total_us);
        response.duration_ms = static_cast<Millis128>(total_us / 1000);
        ++sends;
        return SendOutcome{std::move(response), std::nullopt};
    }

    bool should_reauthenticate(const EngineResponse& response) override {
        return response.status == 401;
    }
    std::optional<auth::Invalidation> invalidate(const auth::CredentialSource&) override {
        return std::nullopt;
    }
    std::expected<void, EngineError> run_post_script(std::string_view, const schema::Request&,
                                                     const schema::Environment&, EngineResponse&,
                                                     Deadline) override {
        return {};
    }
    std::vector<JarCookie> cookies() override {
        std::vector<JarCookie> out;
        curl_slist* list = nullptr;
        curl_easy_getinfo(curl_, CURLINFO_COOKIELIST, &list);
        for (auto* item = list; item; item = item->next) {
            // Netscape format: domain, flag, path, secure, expiry, name, value.
            std::string_view line(item->data);
            std::vector<std::string_view> fields;
            for (std::size_t start = 0;;) {
                const auto tab = line.find('\t', start);
                // On the last field tab is npos, and substr cuts the oversized count at the end of
                // the line. A trailing tab gives one more, empty field, so a cookie with an empty
                // value still has seven.
                fields.push_back(line.substr(start, tab - start));
                if (tab == std::string_view::npos) break;
                start = tab + 1;
            }
            if (fields.size() >= 7) {
                out.push_back(JarCookie{std::string(fields[5]), std::string(fields[6])});
            }
        }
        curl_slist_free_all(list);
        return out;
    }
    bool strict_variables() override { return true; }

    // Counts completed transfers whatever their status; a failed substitution or transfer leaves
    // it as it was.
    int sends = 0;

  private:
    // May run several times for one body, hence append. Returning fewer bytes than were given
    // would make libcurl abort the transfer.
    static size_t on_body(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }
    // Gets one line per call: "Content-Type: text/plain" is stored under content-type as
    // text/plain, without the line end. A repeated name overwrites the earlier value. Status and
    // blank lines are skipped, but their size is still returned so that libcurl goes on.
    static size_t on_header(char* data, size_t size, size_t count, void* out) {
        auto* response = static_cast<EngineResponse*>(out);
        std::string_view line(data, size * count);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && !line.starts_with("HTTP/")) {
            std::string name(line.substr(0, colon));
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.remove_suffix(1);
            response->headers[name] = std::string(value);
        }
        return size * count;
    }

    CURL* curl_;
};

}  // namespace quorvel::engine::chain::testing
