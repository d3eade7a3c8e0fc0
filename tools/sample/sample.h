// SPDX-License-Identifier: BSD-2-Clause
// The built-in sample stream, embedded when the tool is built.
#pragma once

#include <cstdint>
#include <span>

namespace inspect {

std::span<const uint8_t> sampleStream();
const char *sampleName();

}  // namespace inspect
