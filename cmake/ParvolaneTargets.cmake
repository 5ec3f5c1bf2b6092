# Per-target settings shared by every module; nothing here is directory-wide.

# Warnings, and the floating-point semantics the search depends on.
function(parvolane_setup_target target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -ffp-contract=off)
    if(PARVOLANE_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  # Debian's hardening: checked string and memory calls where the optimiser
  # can see the sizes (only in optimised builds, which it needs), and the
  # whole relocation table read-only before the program runs (WebAssembly has
  # neither). The sanitizers check the same calls themselves and do not mix
  # with the checked versions.
  if(NOT PARVOLANE_SANITIZE AND NOT PARVOLANE_FUZZ AND NOT EMSCRIPTEN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_definitions(${target} PRIVATE
      $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endif()
  if(PARVOLANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  # The fuzz build: the fuzzer's coverage feedback must come from the code
  # under test, so every module is instrumented, not only the fuzz targets
  # (fuzz/CMakeLists.txt adds libFuzzer's driver to those).
  if(PARVOLANE_FUZZ)
    target_compile_options(${target} PRIVATE
      -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
