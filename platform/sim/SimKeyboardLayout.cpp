/*
 * Builds key output tables with four states per key (plain, shift, level 3, shift with level 3)
 * and turns them into fixtures. A fixture holds Unicode layout data and the same KCHR bytes, both
 * as the resource under the script keyboard id and as the cache. The control keys go in first,
 * then the letters, then the layout's own rows, and each later writer replaces a key's four states
 * outright.
 */
#include "platform/sim/SimKeyboardLayout.h"

namespace mirovale {

namespace {

// The outputs of one key; 0 in a state means no output there.
struct KeyRow {
  int keyCode;
  char32_t plain, shift, level3, shiftLevel3;
};

void put(KeyOutputs& out, std::initializer_list<KeyRow> rows) {
  for (const auto& r : rows) out[r.keyCode] = {r.plain, r.shift, r.level3, r.shiftLevel3};
}

// Keys that give the same control character in every state, as on the system's own layouts.
void putControlKeys(KeyOutputs& out) {
  const std::initializer_list<std::pair<int, char32_t>> keys = {
      {36, U'\r'},  {48, U'\t'},  {49, U' '},   {51, 0x08},   {53, 0x1B},   {76, 0x03},   {117, 0x7F},
      {114, 0x05},  {115, 0x01},  {116, 0x0B},  {119, 0x04},  {121, 0x0C},  {123, 0x1C},  {124, 0x1D},
      {125, 0x1F},  {126, 0x1E},  {122, 0x10},  {120, 0x10},  {99, 0x10},   {118, 0x10},  {96, 0x10},
      {97, 0x10},   {98, 0x10},   {100, 0x10},  {101, 0x10},  {109, 0x10},  {103, 0x10},  {111, 0x10},
      {105, 0x10},  {107, 0x10},  {113, 0x10},  {106, 0x10},  {71, 0x1B},   {65, U'.'},   {67, U'*'},
      {69, U'+'},   {75, U'/'},   {78, U'-'},   {81, U'='},   {82, U'0'},   {83, U'1'},   {84, U'2'},
      {85, U'3'},   {86, U'4'},   {87, U'5'},   {88, U'6'},   {89, U'7'},   {91, U'8'},   {92, U'9'}};
  // The same character in all four states, so modifiers never change these keys.
  for (auto [code, c] : keys) out[code] = {c, c, c, c};
}

// Letters at their ANSI positions; y and z swap places on the German layout.
void putLetters(KeyOutputs& out, bool german) {
  const std::initializer_list<std::pair<int, char>> letters = {
      {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},  {6, 'z'},  {7, 'x'},  {8, 'c'},
      {9, 'v'},  {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'}, {31, 'o'},
      {32, 'u'}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {40, 'k'}, {45, 'n'}, {46, 'm'}};
  for (auto [code, c] : letters) {
    // With german, the key that gives 'z' on the US layout gives 'y', and the other way round;
    // every other letter is unchanged.
    char letter = german && c == 'z' ? 'y' : german && c == 'y' ? 'z' : c;
    // Shift gives the capital, for example 'q' gives 'Q'; the level-3 states give nothing unless
    // something sets them later.
    out[code] = {static_cast<char32_t>(letter), static_cast<char32_t>(letter - 'a' + 'A'), 0, 0};
  }
}

SimKeyboardLayout::Fixture fixtureOf(const KeyOutputs& outputs, std::int16_t id, const std::string& name,
                                     const std::string& language) {
  SimKeyboardLayout::Fixture f;
  // The Unicode data and the KCHR tables are built from the same outputs, so both describe one
  // layout.
  f.current = CurrentKeyboardLayout{KeyboardLayoutKind::uchr, buildUnicodeLayoutData(outputs), language};
  f.scriptKeyboardId = id;
  auto kchr = buildKchrData(outputs);
  f.kchrResources[id] = KchrResource{name, kchr};
  f.kchrCache = kchr;
  return f;
}

}  // namespace

KeyOutputs SimKeyboardLayout::usKeyOutputs() {
  KeyOutputs out{};
  putControlKeys(out);
  putLetters(out, false);
  put(out, {{18, U'1', U'!', 0, 0},  {19, U'2', U'@', 0, 0},  {20, U'3', U'#', 0, 0},  {21, U'4', U'$', 0, 0},
            {23, U'5', U'%', 0, 0},  {22, U'6', U'^', 0, 0},  {26, U'7', U'&', 0, 0},  {28, U'8', U'*', 0, 0},
            {25, U'9', U'(', 0, 0},  {29, U'0', U')', 0, 0},  {27, U'-', U'_', 0, 0},  {24, U'=', U'+', 0, 0},
            {33, U'[', U'{', 0, 0},  {30, U']', U'}', 0, 0},  {42, U'\\', U'|', 0, 0}, {41, U';', U':', 0, 0},
            {39, U'\'', U'"', 0, 0}, {43, U',', U'<', 0, 0},  {47, U'.', U'>', 0, 0},  {44, U'/', U'?', 0, 0},
            {50, U'`', U'~', 0, 0}});
  return out;
}

KeyOutputs SimKeyboardLayout::germanKeyOutputs() {
  KeyOutputs out{};
  putControlKeys(out);
  putLetters(out, true);
  // Written after putLetters, which sets all four states of each letter key and would otherwise
  // clear these; these keys are not in the put list below, so the values stay.
  out[12][kStateLevel3] = U'@';
  out[14][kStateLevel3] = U'€';
  out[46][kStateLevel3] = U'µ';
  // The keys left of 1 and right of ß are dead keys on their plain level: no output.
  put(out, {{18, U'1', U'!', U'¹', U'¡'}, {19, U'2', U'"', U'²', 0},   {20, U'3', U'§', U'³', 0},
            {21, U'4', U'$', U'¼', 0},    {23, U'5', U'%', U'½', 0},   {22, U'6', U'&', U'¬', 0},
            {26, U'7', U'/', U'{', 0},    {28, U'8', U'(', U'[', 0},   {25, U'9', U')', U']', 0},
            {29, U'0', U'=', U'}', 0},    {27, U'ß', U'?', U'\\', 0},  {24, 0, 0, 0, 0},
            {33, U'ü', U'Ü', 0, 0},       {30, U'+', U'*', U'~', 0},   {41, U'ö', U'Ö', 0, 0},
            {39, U'ä', U'Ä', 0, 0},       {42, U'#', U'\'', 0, 0},     {43, U',', U';', 0, 0},
            {47, U'.', U':', 0, 0},       {44, U'-', U'_', 0, 0},      {10, U'<', U'>', U'|', 0},
            {50, 0, U'°', 0, 0}});
  return out;
}

SimKeyboardLayout::Fixture SimKeyboardLayout::usLayout() { return fixtureOf(usKeyOutputs(), 0, "U.S.", "en"); }

SimKeyboardLayout::Fixture SimKeyboardLayout::germanLayout() {
  return fixtureOf(germanKeyOutputs(), 3, "German", "de");
}

SimKeyboardLayout::Fixture SimKeyboardLayout::kchrLayout() {
  // A US fixture made KCHR-only: the kind changes and the Unicode data is dropped, while the
  // resource and the cache stay.
  auto f = fixtureOf(usKeyOutputs(), 0, "U.S.", "en_US");
  f.current->kind = KeyboardLayoutKind::kchr;
  f.current->uchrData.reset();
  return f;
}

std::optional<KchrResource> SimKeyboardLayout::kchrResource(std::int16_t id) const {
  auto it = fixture_.kchrResources.find(id);
  // An id that is not in the fixture's map answers nothing.
  if (it == fixture_.kchrResources.end()) return std::nullopt;
  return it->second;
}

void SimKeyboardLayout::setKeysDown(std::initializer_list<int> keyCodes) {
  KeyMap keys{};
  for (int k : keyCodes)
    if (k >= 0 && k < kLayoutKeys) keys[k / 8] |= static_cast<std::uint8_t>(1 << (k % 8));
  // The whole map is replaced, so keys that were down before are released.
  keyMap_ = keys;
}

}  // namespace mirovale
