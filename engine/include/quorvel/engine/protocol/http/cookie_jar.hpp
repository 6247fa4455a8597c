#pragma once
// The cookie jar shared by every client of one HTTP handler. It stores each
// accepted Set-Cookie of every response (redirect responses included) and
// supplies the matching cookies to every request of a client that uses it.
// It lives in memory only and is never emptied.

#include <memory>
#include <mutex>
#include <vector>

#include "quorvel/engine/base/engine_response.hpp"

namespace quorvel::engine::protocol::http {

class CookieJar {
  public:
    // Never fails for lack of anything but memory.
    static std::shared_ptr<CookieJar> create();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // The unexpired cookies, in the jar's order (which means nothing).
    std::vector<JarCookie> cookies() const;

    // The libcurl share that holds the cookies (a CURLSH*).
    void* share() const { return share_; }

  private:
    CookieJar();
    void* share_ = nullptr;   // CURLSH*
    void* lister_ = nullptr;  // CURL* attached to the share, only for listing
    mutable std::mutex lister_mutex_;
    std::mutex locks_[8];  // one per libcurl lock kind
    friend struct JarLocks;
};

}  // namespace quorvel::engine::protocol::http
