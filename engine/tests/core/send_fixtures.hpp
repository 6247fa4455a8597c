#pragma once
// A handler for send-road tests: records what it is given and answers from
// a script.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quorvel/engine/core/engine.hpp"
#include "quorvel/schema/records/enums.hpp"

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
    std::vector<EffectiveSettings> settings;
    std::deque<SendResult> replies;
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
        if (result) result->request = request;
        return result;
    }
    std::mutex mutex_;
    SendOptions options_;
};

}  // namespace quorvel::engine::testing
