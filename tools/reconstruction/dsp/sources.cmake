# SPDX-License-Identifier: BSD-2-Clause
# The kernels' sources for this target: the references everywhere, the SIMD
# versions of the architecture being built. AVX2 code is marked function by
# function (target("avx2")) and runs only where the CPU reports AVX2.
set(ZR_DSP_SOURCES dsp/dsp.cpp dsp/qpel.cpp dsp/filters.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND ZR_DSP_SOURCES dsp/x86/idct_x86.cpp dsp/x86/mc_sse2.cpp dsp/x86/mc_avx2.cpp
                             dsp/x86/filters_sse2.cpp)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  list(APPEND ZR_DSP_SOURCES dsp/arm/idct_neon.cpp dsp/arm/mc_neon.cpp dsp/arm/filters_neon.cpp
                             dsp/arm/warp_neon.cpp)
endif()
