// Scoped ownership of a handle made by a Kx… create function.
//
// Header-only and written against the public interface, so the kx tool, the
// tests and the benchmarks share it:
//
//     kx::Holder<KX_HASH_CTX, KxHashRelease> ctx;
//     if (KxHashInit(ctx.out(), nullptr, KX_HASH_SHA256) != KX_OK) ...
//     KxHashUpdate(ctx.get(), data, len);
//
// The release function may take the handle (`KxHashRelease(ctx)`) or its
// address (`KxEccRelease(&ctx)`); either is called once, when the holder
// goes out of scope or is reset.
#pragma once

#include <type_traits>
#include <utility>

namespace kx {

template <class T, auto Release>
class Holder {
public:
    Holder() = default;
    explicit Holder(T* h) noexcept : h_(h) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    Holder(Holder&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Holder& operator=(Holder&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    ~Holder() { reset(); }

    T* get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }

    // Releases what is held, then takes `h`.
    void reset(T* h = nullptr) noexcept {
        if (h_ != nullptr) {
            if constexpr (std::is_invocable_v<decltype(Release), T**>) {
                T* p = h_;
                Release(&p);
            } else {
                Release(h_);
            }
        }
        h_ = h;
    }
    // Gives up ownership without releasing.
    T* release() noexcept { return std::exchange(h_, nullptr); }
    // For create functions that write the new handle through a T**.
    T** out() noexcept {
        reset();
        return &h_;
    }

private:
    T* h_ = nullptr;
};

}  // namespace kx
