#pragma once
// The descriptor pools a handler has built, by key ("proto:{path}",
// "descriptorSet:{path}", "reflection:{target}"). Entries are added only
// after a successful build and never removed; the lock is held only for a
// lookup or an insert, never while a pool is built.

#include <mutex>
#include <string>
#include <unordered_map>

#include "proto/descriptor_pool.hpp"

namespace quorvel::engine::proto {

class PoolCache {
  public:
    SharedPool find(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto it = pools_.find(key);
        return it == pools_.end() ? nullptr : it->second;
    }
    // Replaces an entry that a concurrent build inserted first.
    void insert(const std::string& key, SharedPool pool) {
        std::lock_guard lock(mutex_);
        pools_.insert_or_assign(key, std::move(pool));
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, SharedPool> pools_;
};

// The cached pool under the key, else the one `build` makes (cached on
// success; a failure leaves nothing behind).
template <class Build>
auto cached_pool(PoolCache& cache, const std::string& key, Build&& build) -> decltype(build()) {
    if (auto hit = cache.find(key)) return hit;
    auto built = build();
    if (built) cache.insert(key, *built);
    return built;
}

}  // namespace quorvel::engine::proto
