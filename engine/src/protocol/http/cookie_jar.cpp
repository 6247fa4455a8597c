/*
 * Keeps cookies in a libcurl share object that several easy handles can attach to, and reads them
 * back as records. The constructor wires the share to the jar's mutexes and attaches an easy
 * handle of its own, which runs no transfer here and serves to list the cookies. Listing parses
 * libcurl's text lines and leaves out expired cookies.
 */
#include "quorvel/engine/protocol/http/cookie_jar.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "protocol/http/client_state.hpp"

namespace quorvel::engine::protocol::http {

struct JarLocks {
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CookieJar*>(user)->locks_[slot(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CookieJar*>(user)->locks_[slot(data)].unlock();
    }
    // Kinds 0 to 7 map to their own mutex and larger values fall back to 7, so lock and unlock
    // agree on the slot.
    static std::size_t slot(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < 8 ? i : 7;
    }
};

namespace {

// Empty fields are kept, so positions stay fixed: "a\t\tb" gives "a", "" and "b". The views point
// into the caller's line.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields;
}

}  // namespace

CookieJar::CookieJar() {
    ensure_curl_initialised();
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &JarLocks::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &JarLocks::unlock);
    // The callbacks get this raw pointer back, so the jar must stay at one address.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    share_ = share;
    CURL* lister = curl_easy_init();
    curl_easy_setopt(lister, CURLOPT_SHARE, share);
    lister_ = lister;
}

CookieJar::~CookieJar() {
    // The handle goes first: libcurl refuses to free a share that a handle still uses.
    curl_easy_cleanup(static_cast<CURL*>(lister_));
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

std::shared_ptr<CookieJar> CookieJar::create() {
    return std::shared_ptr<CookieJar>(new CookieJar());
}

std::vector<JarCookie> CookieJar::cookies() const {
    std::vector<JarCookie> out;
    curl_slist* list = nullptr;
    {
        // The share's locks guard the cookies, not this handle, which two threads must not use at
        // once.
        std::lock_guard lock(lister_mutex_);
        curl_easy_getinfo(static_cast<CURL*>(lister_), CURLINFO_COOKIELIST, &list);
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Netscape lines: domain, subdomains, path, secure, expiry, name, value.
    for (curl_slist* item = list; item; item = item->next) {
        std::string_view line = item->data;
        bool http_only = false;
        if (line.starts_with("#HttpOnly_")) {
            http_only = true;
            line.remove_prefix(10);
        }
        const auto fields = split_tabs(line);
        if (fields.size() < 7) continue;
        const long long expiry = std::strtoll(std::string(fields[4]).c_str(), nullptr, 10);
        // Zero marks a session cookie, which is kept without an expiry; at time 1000, an expiry of
        // 1000 is already skipped.
        if (expiry != 0 && expiry <= now) continue;
        JarCookie cookie;
        std::string_view domain = fields[0];
        if (domain.starts_with('.')) domain.remove_prefix(1);
        cookie.domain = std::string(domain);
        cookie.path = std::string(fields[2]);
        cookie.secure = fields[3] == "TRUE";
        if (expiry != 0) cookie.expires = expiry;
        cookie.name = std::string(fields[5]);
        cookie.value = std::string(fields[6]);
        cookie.http_only = http_only;
        out.push_back(std::move(cookie));
    }
    curl_slist_free_all(list);
    return out;
}

}  // namespace quorvel::engine::protocol::http
