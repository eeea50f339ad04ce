#pragma once
// The boxed boolean of the external-interface call codec.

namespace mirovale {

class MiroBoolean {
 public:
  MiroBoolean() = default;
  explicit MiroBoolean(bool value) : _value(value) {}
  static MiroBoolean booleanWithValue(bool value) { return MiroBoolean(value); }
  bool value() const { return _value; }
  bool operator==(const MiroBoolean& other) const = default;

 private:
  bool _value = false;
};

}  // namespace mirovale
