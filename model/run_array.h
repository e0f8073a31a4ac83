#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>

namespace tesmara {

// An array indexed from 1 to its size, with the model's own numbering (People[1],
// Memory[k]). It is sized when a run's parameters are set, never during a run.
// Elements of a fresh or resized array are value-initialised.
template <typename T>
class RunArray {
 public:
  RunArray() = default;
  explicit RunArray(int size) { Resize(size); }
  RunArray(const RunArray& other) : RunArray(other.Count) {
    std::copy(other.begin(), other.end(), begin());
  }
  RunArray& operator=(const RunArray& other) {
    if (this != &other) {
      Resize(other.Count);
      std::copy(other.begin(), other.end(), begin());
    }
    return *this;
  }
  RunArray(RunArray&& other) noexcept : Items(std::move(other.Items)), Count(other.Count) {
    other.Count = 0;
  }
  RunArray& operator=(RunArray&& other) noexcept {
    Items = std::move(other.Items);
    Count = other.Count;
    other.Count = 0;
    return *this;
  }
  ~RunArray() = default;

  // Makes the array hold elements 1..size; allocates only when the size changes.
  void Resize(int size) {
    assert(size >= 0);
    if (size == Count) return;
    Items = std::make_unique<T[]>(static_cast<std::size_t>(size));
    Count = size;
  }
  int Size() const noexcept { return Count; }

  T& operator[](int i) noexcept {
    assert(i >= 1 && i <= Count);
    return Items[static_cast<std::size_t>(i - 1)];
  }
  const T& operator[](int i) const noexcept {
    assert(i >= 1 && i <= Count);
    return Items[static_cast<std::size_t>(i - 1)];
  }

  void Fill(const T& value) noexcept { std::fill(begin(), end(), value); }

  T* begin() noexcept { return Items.get(); }
  T* end() noexcept { return Items.get() + Count; }
  const T* begin() const noexcept { return Items.get(); }
  const T* end() const noexcept { return Items.get() + Count; }

  friend bool operator==(const RunArray& a, const RunArray& b) {
    return a.Count == b.Count && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::unique_ptr<T[]> Items;
  int Count = 0;
};

}  // namespace tesmara
