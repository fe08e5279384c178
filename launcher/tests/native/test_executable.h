// A small console executable with one code section, written by the synthetic title's writer, for
// the launcher's identification tests and its fuzz seed corpora.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image_writer.h"

inline std::vector<uint8_t> TestExecutable(uint32_t titleId, uint32_t regions, std::u16string title = u"Test Title") {
  title::XbeSpec spec;
  spec.title_id = titleId;
  spec.title = std::move(title);
  spec.regions = regions;
  spec.entry = 0x11000;
  title::XbeSection text;
  text.name = ".text";
  text.address = 0x11000;
  text.virtual_size = 0x40;
  text.bytes.assign(0x40, 0x90);
  text.flags = 0x06;
  spec.sections.push_back(text);
  return title::WriteXbe(spec);
}
