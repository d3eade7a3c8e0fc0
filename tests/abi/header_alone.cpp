// SPDX-License-Identifier: BSD-2-Clause
// The same check of the header, compiled as C++.
#include "header_alone.c"
