#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace base {

// A large, zero-filled array in a mapping of its own, laid on huge-page boundaries and offered huge
// pages. Touching megabytes of fresh memory one small page at a time costs more than the work done
// on it (in a virtual machine each first touch is a trap); a huge page is one touch.
template <class T> class FreshArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    FreshArray() = default;
    static std::optional<FreshArray> make(std::size_t count) {
        constexpr std::size_t huge = std::size_t{2} << 20;
        const std::size_t bytes = (count * sizeof(T) + huge - 1) / huge * huge;
        if (bytes == 0) {
            return FreshArray(nullptr, 0, nullptr, 0);
        }
        void* mapped =
            mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            return std::nullopt;
        }
        // Trim the mapping to the aligned part, so that all of it can be huge pages.
        auto* start = static_cast<std::byte*>(mapped);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(start);
        std::byte* aligned = start + ((huge - at % huge) % huge);
        if (aligned != start) {
            munmap(start, static_cast<std::size_t>(aligned - start));
        }
        std::byte* end = start + bytes + huge;
        if (aligned + bytes != end) {
            munmap(aligned + bytes, static_cast<std::size_t>(end - (aligned + bytes)));
        }
        (void)madvise(aligned, bytes, MADV_HUGEPAGE);
        return FreshArray(reinterpret_cast<T*>(aligned), count, aligned, bytes);
    }
    // As make, failing as a plain vector does when memory runs out.
    static FreshArray of(std::size_t count) {
        auto made = make(count);
        if (!made) {
            throw std::bad_alloc();
        }
        return std::move(*made);
    }
    FreshArray(FreshArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)),
          mapping_(std::exchange(other.mapping_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    FreshArray& operator=(FreshArray&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        std::swap(mapping_, other.mapping_);
        std::swap(bytes_, other.bytes_);
        return *this;
    }
    FreshArray(const FreshArray&) = delete;
    FreshArray& operator=(const FreshArray&) = delete;
    ~FreshArray() {
        if (mapping_ != nullptr) {
            munmap(mapping_, bytes_);
        }
    }
    T* data() const { return data_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() const { return data_; }
    T* end() const { return data_ + count_; }

  private:
    FreshArray(T* data, std::size_t count, void* mapping, std::size_t bytes)
        : data_(data), count_(count), mapping_(mapping), bytes_(bytes) {}
    T* data_ = nullptr;
    std::size_t count_ = 0;
    void* mapping_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace base
