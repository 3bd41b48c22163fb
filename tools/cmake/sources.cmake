# The source lists every build of kelbo reads: the host build, the console
# build and the fuzz build. A folder added to the module is added here once.
# Needs KELBO_ROOT set to the repository's root.
set(KELBO_MODULE_DIRS base core settings ui browser copy)

set(KELBO_MODULE_GLOBS)
foreach(dir ${KELBO_MODULE_DIRS})
  list(APPEND KELBO_MODULE_GLOBS ${KELBO_ROOT}/${dir}/*.cpp)
endforeach()
file(GLOB KELBO_MODULE_SOURCES CONFIGURE_DEPENDS ${KELBO_MODULE_GLOBS})
file(GLOB KELBO_PLATFORM_HOST_SOURCES CONFIGURE_DEPENDS ${KELBO_ROOT}/platform/host/*.cpp)
file(GLOB KELBO_PLATFORM_CONSOLE_SOURCES CONFIGURE_DEPENDS
  ${KELBO_ROOT}/platform/console/*.cpp ${KELBO_ROOT}/platform/console/*.S)
# The drawing library; the simulator runs its drawing code (not its module
# identity, module.cpp) on the simulated frame buffer.
set(KELBO_TREVAMENU_DRAWING_SOURCES ${KELBO_ROOT}/lib/trevamenu/menu.cpp)
file(GLOB KELBO_TREVAMENU_SOURCES CONFIGURE_DEPENDS ${KELBO_ROOT}/lib/trevamenu/*.cpp)
file(GLOB KELBO_SIM_SOURCES CONFIGURE_DEPENDS ${KELBO_ROOT}/sim/*.cpp)
