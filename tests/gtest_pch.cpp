// SPDX-License-Identifier: BSD-2-Clause
// The translation unit that GoogleTest's precompiled header is made for.
