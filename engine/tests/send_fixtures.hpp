/*
 * Gives engine tests two interchangeable HttpHandler implementations, one scripted and one that
 * uses the network. Both append the request to a public `sent` list before answering, so a test
 * runs its code first and then inspects what went out. The scripted one takes a queued reply, else
 * calls a callback, else gives a fixed 200. The other turns the request into one libcurl transfer
 * and gathers body and headers through two C callbacks. Options are stored and handed back without
 * changing how a request is answered.
 */
#pragma once
// Handlers for send-road tests: a recording fake that answers from a
// script, and a minimal libcurl handler that reaches the loopback peers
// (plain HTTP/1.1, no redirects, no cookies) for GraphQL and MCP sessions.

#include <curl/curl.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quorvel/engine/engine.hpp"
#include "quorvel/schema/enums.hpp"

namespace quorvel::engine::testing {

inline EngineResponse reply(std::uint16_t status, std::string body = {},
                            std::map<std::string, std::string> headers = {}) {
    EngineResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// Records every request it is given; answers with the queued replies in
// order, then with `fallback`.
class RecordingHttp final : public HttpHandler {
  public:
    std::vector<schema::Request> sent;
    // Filled by send_with alone, so its indexes match those of `sent` only while a test makes no
    // plain send calls.
    std::vector<EffectiveSettings> settings;
    std::deque<SendResult> replies;
    // Consulted once the queue is empty. It runs while the mutex is held, so it must not call send
    // or send_with on the same object.
    std::function<SendResult(const schema::Request&)> answer;

    SendResult send(const schema::Request& request) override {
        std::lock_guard guard(mutex_);
        sent.push_back(request);
        return next(request);
    }
    SendResult send_with(const schema::Request& request, const SendContext& context) override {
        std::lock_guard guard(mutex_);
        sent.push_back(request);
        settings.push_back(context.settings);
        return next(request);
    }
    void set_options(SendOptions options) override { options_ = std::move(options); }
    SendOptions options() const override { return options_; }
    std::vector<JarCookie> cookies() const override { return {}; }

  private:
    SendResult next(const schema::Request& request) {
        SendResult result = reply(200, "{}");
        if (!replies.empty()) {
            result = std::move(replies.front());
            replies.pop_front();
        } else if (answer) {
            result = answer(request);
        }
        // A queued reply is built before the request is known, so the request is filled in here;
        // an error result has no response to hold it.
        if (result) result->request = request;
        return result;
    }
    std::mutex mutex_;
    SendOptions options_;
};

// Just enough HTTP to hold an MCP or GraphQL conversation with the peers.
class LoopbackHttp final : public HttpHandler {
  public:
    SendResult send(const schema::Request& request) override { return perform(request); }
    SendResult send_with(const schema::Request& request, const SendContext&) override {
        return perform(request);
    }
    void set_options(SendOptions options) override { options_ = std::move(options); }
    SendOptions options() const override { return options_; }
    std::vector<JarCookie> cookies() const override { return {}; }
    std::vector<schema::Request> sent;

  private:
    // libcurl may deliver a body in several chunks, hence the append. Returning a smaller count
    // than was received would make it abort the transfer.
    static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    }
    // Called once per header line, with the status line and the closing blank line included;
    // without a colon they are passed over. "X-Id: 7\r\n" is stored as "x-id" with the value "7".
    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* out) {
        std::string line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            auto& headers = *static_cast<std::map<std::string, std::string>*>(out);
            auto [it, added] = headers.try_emplace(name, value);
            if (!added) it->second += ", " + value;
        }
        return size * n;
    }

    SendResult perform(const schema::Request& request) {
        sent.push_back(request);
        std::string url = request.url;
        // A URL that already has a query is extended: "/p?a=1" with b=2 becomes "/p?a=1&b=2".
        bool first = url.find('?') == std::string::npos;
        for (const auto& [name, value] : request.query) {
            url += first ? '?' : '&';
            first = false;
            url += name + "=" + value;
        }
        EngineResponse response;
        CURL* curl = curl_easy_init();
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) {
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        }
        if (request.body) {
            headers =
                curl_slist_append(headers, ("Content-Type: " + request.body->content_type).c_str());
            // libcurl keeps this pointer rather than a copy, so the body must stay alive until the
            // transfer ends. The size is set apart so that a zero byte does not cut the body
            // short.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->content.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE,
                             static_cast<long>(request.body->content.size()));
        }
        const std::string method(
            schema::EnumTraits<schema::HttpMethod>::canonical[static_cast<std::size_t>(
                request.method)]);
        // Set explicitly because libcurl would otherwise send POST whenever there is a body and
        // GET when there is none.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // An empty proxy string keeps proxy environment variables from diverting loopback traffic.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // Only a failed transfer becomes an error; an HTTP 404 is returned as a response with
        // status 404.
        if (code != CURLE_OK) {
            return std::unexpected(EngineError{EngineError::Http{curl_easy_strerror(code)}});
        }
        response.status = static_cast<std::uint16_t>(status);
        response.request = request;
        return response;
    }
    SendOptions options_;
};

}  // namespace quorvel::engine::testing
