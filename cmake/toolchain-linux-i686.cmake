# 32-bit Linux (i686) with the host's multilib g++ (-m32): the 32-bit code of
# the Windows DLLs (eight vector registers, masks built without the 64-bit
# BMI2 forms) on a Linux kernel, where scripts/avx512_bochs.sh runs it under
# an emulated AVX-512 CPU. PxFlags.cmake adds -msse2 -mfpmath=sse for i686 as
# in the DLLs; the assembler turns aligned vector moves into unaligned ones,
# as it does for the DLLs' vector files (here for every file: the moves'
# results are the same, only a misaligned spill can no longer fault).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-m32 -Wa,-muse-unaligned-vector-move")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
