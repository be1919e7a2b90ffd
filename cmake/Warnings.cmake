# Warnings for the project's own targets: velmor_warnings(target)
function(velmor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
