#pragma once
// Memory that cannot be had ends the work that asked for it, not the
// process. The standard containers report it by throwing std::bad_alloc;
// these turn that into a value at the boundary of one piece of work (a
// chain node, a request of `run request`), and keep it from crossing the
// frames of a C library that calls back into this code (libcurl, QuickJS),
// which cannot unwind.

#include <expected>
#include <new>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"

namespace quorvel::engine {

// The EngineError::Memory of `what` (for example "request 'login'").
EngineError out_of_memory(std::string_view what);

// `work()` (which returns a std::expected<T, EngineError>), or the memory
// error of `what()` when an allocation inside it failed. What the work held
// is given back as the failure unwinds, before the error is made; `what` is
// called only then.
template <typename What, typename Work>
auto or_out_of_memory(What&& what, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory(what()));
    }
}

// `body()`, or `failed()` in place of a failed allocation: for a callback
// that a C library calls, answering it with a value that means "stop".
template <typename OnFailure, typename Body>
auto or_on_allocation_failure(OnFailure&& failed, Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failed();
    }
}

// For the callbacks of one C library call that need to say afterwards why
// they stopped it: `run` answers the library `failed` in place of a failed
// allocation and remembers that it did.
class CallbackAllocation {
  public:
    template <typename Result, typename Body>
    Result run(Result failed, Body&& body) noexcept {
        return or_on_allocation_failure(
            [&] {
                failed_ = true;
                return failed;
            },
            body);
    }

    bool failed() const { return failed_; }

    // Raises the failure again, once the library has returned to C++ code.
    void rethrow() const {
        if (failed_) throw std::bad_alloc();
    }

  private:
    bool failed_ = false;
};

}  // namespace quorvel::engine
