# Portable parts of the guest runtime built for Linux: the readers of console executables and
# disc images, with their tests and fuzzers.
set(kdir ${NATIVE_DIR})
add_library(kernel_readers STATIC ${kdir}/byte_source.cpp ${kdir}/xbe.cpp ${kdir}/disc.cpp ${kdir}/guest_path.cpp)
target_include_directories(kernel_readers PUBLIC ${PROJECT_SOURCE_DIR}/port)

lanthorn_native_test(kernel_readers_test ${kdir}/tests/xbe_test.cpp ${kdir}/tests/disc_test.cpp
  ${kdir}/tests/guest_path_test.cpp
  LIBS kernel_readers title_writer)

# Seed corpora: the synthetic title's executable and a disc partition, written at build time.
lanthorn_fuzz_seeds(kernel ${kdir}/tests/fuzz_seeds.cpp)

lanthorn_fuzzer(fuzz_xbe ${kdir}/tests/fuzz_xbe.cpp ${kdir}/xbe.cpp ${kdir}/byte_source.cpp CORPUS ${kernel_seeds}/xbe)
lanthorn_fuzzer(fuzz_disc ${kdir}/tests/fuzz_disc.cpp ${kdir}/disc.cpp ${kdir}/byte_source.cpp CORPUS ${kernel_seeds}/disc)
foreach(f fuzz_xbe fuzz_disc)
  target_include_directories(${f} PRIVATE ${PROJECT_SOURCE_DIR}/port)
endforeach()
