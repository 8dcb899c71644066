# The wheel as a Python user installs it: a fresh virtual environment
# (python3 -m venv, with the system's site packages for numpy), pip install
# of the wheel alone (no index, no network), then the Python test run by
# that environment's python from another folder, without PX_LIB_DIR,
# PYTHONPATH or LD_LIBRARY_PATH: px.Library() must find the libraries the
# wheel installed.
#   cmake -DPYTHON=<python3> -DWHEEL=<px-...whl> -DTEST=<test_px.py>
#         -DREFERENCE=<px_cases> -DVERSION=<project version> -DWORK=<scratch dir>
#         -P wheel_venv.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/px_compare.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run)
get_filename_component(wheel_name ${WHEEL} NAME)
if(NOT wheel_name MATCHES "^px-${VERSION}-py3-none-linux_[a-z0-9_]+\\.whl$")
  message(FATAL_ERROR "wheel ${wheel_name}: not px-${VERSION}-py3-none-<linux platform>.whl")
endif()
px_run(ignored ${PYTHON} -m venv --system-site-packages ${WORK}/venv)
set(venv_python ${WORK}/venv/bin/python)
set(clean ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PX_LIB_DIR --unset=LD_LIBRARY_PATH
    --unset=PYTHONHOME PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1)
px_run(installed ${clean} ${venv_python} -m pip install --no-index --no-deps ${WHEEL})
px_run(shown ${clean} ${venv_python} -m pip show -f px)
if(NOT shown MATCHES "Version: ${VERSION}\n")
  message(FATAL_ERROR "pip show px:\n${shown}")
endif()
px_run(out ${clean} PX_REFERENCE=${REFERENCE} PX_VERSION=${VERSION} PX_BUNDLED=1
       PYTHONDONTWRITEBYTECODE=1 ${CMAKE_COMMAND} -E chdir ${WORK}/run ${venv_python} ${TEST})
message(STATUS "${wheel_name} installed by pip into ${WORK}/venv; the Python test passes there "
               "with the libraries it bundles")
