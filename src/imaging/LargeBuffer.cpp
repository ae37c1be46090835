/*
 * Owns an uninitialised byte buffer that comes either from a private anonymous mmap (on Linux, for
 * sizes of 2 MiB or more) or from new[]. mapping_ records which route was taken, and release()
 * frees by that same route. Moves hand over all four fields and leave the source empty, so only
 * one owner frees the memory.
 */
#include "imaging/LargeBuffer.h"

#include <cstdint>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zsv::imaging {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

} // namespace

LargeBuffer::LargeBuffer(std::size_t size, Fill fill) : size_(size) {
#if defined(__linux__)
    if (size >= kHugePage) {
        // Over-map by one huge page so that the buffer can start on a huge-page boundary.
        mappingSize_ = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        mapping_ = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (mapping_ == MAP_FAILED) {
            mapping_ = nullptr;
            throw std::bad_alloc();
        }
        const auto base = reinterpret_cast<std::uintptr_t>(mapping_);
        // Rounds the mapping's start up to the next 2 MiB multiple.
        data_ = reinterpret_cast<unsigned char*>((base + kHugePage - 1) & ~(kHugePage - 1));
        // Advice only: kernels without it simply fault pages in one by one.
        madvise(data_, size, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
        // Populate faults every page in now; Lazy leaves them to fault when first written.
        if (fill == Fill::Populate)
            madvise(data_, size, MADV_POPULATE_WRITE);
#endif
        return;
    }
#endif
    (void)fill;
    data_ = new unsigned char[size];
}

LargeBuffer::~LargeBuffer() {
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        // The buffer held now is freed before the other's is taken over.
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingSize_ = std::exchange(other.mappingSize_, 0);
    }
    return *this;
}

void LargeBuffer::release() noexcept {
#if defined(__linux__)
    // data_ may point past the mapping's start, so a mapped buffer is freed with munmap on
    // mapping_ and never with delete[].
    if (mapping_) {
        munmap(mapping_, mappingSize_);
        mapping_ = nullptr;
        data_ = nullptr;
        return;
    }
#endif
    delete[] data_;
    data_ = nullptr;
}

} // namespace zsv::imaging
