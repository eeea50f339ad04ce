#pragma once
// The two queue operations of the frame pool's arrays: new elements go in at the front and the
// one that has waited longest comes out at the back, so each array is first in, first out. The
// caller holds the array's lock.

#include <deque>
#include <iterator>
#include <utility>

namespace mirovale::frame_array {

template <typename T>
void addItem(std::deque<T>& array, T item) {
  array.push_front(std::move(item));
}

// Puts the item in before (nearer the front than) every element that `later` says comes after it:
// an array whose elements go in out of their order still hands them out in it.
template <typename T, typename Later>
void addInOrder(std::deque<T>& array, T item, Later later) {
  auto at = array.begin();
  while (at != array.end() && later(*at, item)) ++at;
  array.insert(at, std::move(item));
}

// The last element, taken out of the array; an empty value when there is none. The element is
// moved to the caller before it leaves the array, so leaving it cannot end its life.
template <typename T>
T getLastAndRemove(std::deque<T>& array) {
  if (array.empty()) return T{};
  T item = std::move(array.back());
  array.pop_back();
  return item;
}

}  // namespace mirovale::frame_array
