# cmake -DSOURCE=... -DTARGET=... -P InstallIfMissing.cmake
# Puts a delivered default file into place unless the program directory already has one (it is
# the user's own from then on).
if(NOT EXISTS "${TARGET}")
  get_filename_component(_dir "${TARGET}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  file(COPY_FILE "${SOURCE}" "${TARGET}")
endif()
