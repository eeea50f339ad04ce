// Build step: enciphers a plain lesson XML into a lesson file without media (the cipher line
// alone), with the key the cipher library was built with.
//   MakeLessonFile LESSON.xml OUTPUT.mrz

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "guard/BlueGuard.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: MakeLessonFile LESSON.xml OUTPUT.mrz\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream xml;
  xml << in.rdbuf();
  if (!in || xml.str().empty()) {
    std::cerr << "MakeLessonFile: cannot read " << argv[1] << "\n";
    return 1;
  }
  auto cipherText = mirovale::BlueGuard::encryptString(xml.str(), mirovale::kBlueGuardPassPhrase);
  if (!cipherText || cipherText->empty()) {
    std::cerr << "MakeLessonFile: the cipher failed\n";
    return 1;
  }
  std::string temp = std::string(argv[2]) + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << *cipherText;
    if (!out.flush()) {
      std::cerr << "MakeLessonFile: cannot write " << temp << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), argv[2]) != 0) {
    std::cerr << "MakeLessonFile: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
