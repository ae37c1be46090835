# Precompiled headers: every source of the program pulls in the same Qt headers, which cost
# more to parse than most of our files.  Each library with several sources compiles them once
# (one shared header would need identical flags in every target).  Measured per file: a window
# source saves 2.5 s of 6 s, the Qt Widgets header costs 15 s to make; the test suites, whose
# time goes into GoogleTest's templates, came out even and are left without.
option(ZSV_PRECOMPILED_HEADERS "Precompile the Qt headers of the larger libraries" ON)

set(ZSV_PCH_CORE <QString> <QStringList> <QList> <QMap> <QHash> <QByteArray> <QVariant>
    <QObject> <QFile> <QDir> <QFileInfo> <QDateTime> <memory> <optional> <vector>
    <functional> <algorithm>)
set(ZSV_PCH_WIDGETS <QImage> <QWidget> <QApplication> <QPainter> <QLabel> <QLineEdit> <QPushButton>
    <QToolButton> <QComboBox> <QTimer> <QAction> <QMainWindow> <QDialog>)

# zsv_precompile(KIND target...): KIND is CORE or WIDGETS.
# Making the header costs about as much as compiling three of our files, so targets with fewer
# than five sources are left alone.
function(zsv_precompile kind)
  if(NOT ZSV_PRECOMPILED_HEADERS)
    return()
  endif()
  set(_headers ${ZSV_PCH_CORE})
  if(kind STREQUAL "WIDGETS")
    list(APPEND _headers ${ZSV_PCH_WIDGETS})
  endif()
  foreach(_t ${ARGN})
    if(NOT TARGET ${_t})
      continue()
    endif()
    get_target_property(_src ${_t} SOURCES)
    list(FILTER _src INCLUDE REGEX "\\.cpp$")
    list(LENGTH _src _n)
    if(_n GREATER_EQUAL 5)
      target_precompile_headers(${_t} PRIVATE ${_headers})
    endif()
  endforeach()
endfunction()

# ccache caches a compile that uses a precompiled header only with these settings; without them
# every such compile would miss.
if(ZSV_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  add_compile_options(-fpch-preprocess)
endif()
