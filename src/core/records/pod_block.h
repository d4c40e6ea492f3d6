#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace mk {

// A growable block of plain values; grows with realloc, which can move the
// pages of a large block instead of copying them.
template <typename T>
class PodBlock {
public:
    PodBlock() = default;
    PodBlock(PodBlock&& other) noexcept { swap(other); }
    PodBlock& operator=(PodBlock&& other) noexcept {
        PodBlock(std::move(other)).swap(*this);
        return *this;
    }
    PodBlock(const PodBlock&) = delete;
    PodBlock& operator=(const PodBlock&) = delete;
    ~PodBlock() { std::free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    // Room for `n` more values at the end; returns where they go.
    T* extend(size_t n) {
        if (size_ + n > capacity_) grow(size_ + n);
        T* at = data_ + size_;
        size_ += n;
        return at;
    }
    void push_back(T value) { *extend(1) = value; }
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    void resize(size_t n) {
        if (n > size_) extend(n - size_);
        else size_ = n;
    }
    void clear() { size_ = 0; }
    // Puts `fresh_size` values in place of the `old_size` at `from`, moving
    // the tail; returns by how many values the block grew (or shrank).
    qsizetype replace(size_t from, size_t old_size, const T* fresh, size_t fresh_size) {
        const size_t tail = size_ - from - old_size;
        if (fresh_size > old_size) extend(fresh_size - old_size);
        std::memmove(data_ + from + fresh_size, data_ + from + old_size, tail * sizeof(T));
        size_ = from + fresh_size + tail;
        if (fresh_size) std::memcpy(data_ + from, fresh, fresh_size * sizeof(T));
        return qsizetype(fresh_size) - qsizetype(old_size);
    }
    void swap(PodBlock& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    void grow(size_t needed) {
        const size_t capacity = std::max<size_t>(capacity_ ? capacity_ * 2 : 4096 / sizeof(T), needed);
        T* data = static_cast<T*>(std::realloc(data_, capacity * sizeof(T)));
        if (!data) throw std::bad_alloc();
        data_ = data;
        capacity_ = capacity;
    }
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace mk
