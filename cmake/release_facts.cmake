# The release's facts, each written in one place only: the copyright line of
# LICENSE ("Copyright (c) YEAR HOLDER") and the release's date and time, from
# the changelog's newest entry (its sign-off line ends in the date as
# "Wed, 23 Dec 2026 12:00:00 +0000"), which must be this version's.
# Sets KHAYYAM_COPYRIGHT, KHAYYAM_RELEASE_EPOCH (seconds since 1970, UTC) and
# KHAYYAM_RELEASE_DATE (YYYY-MM-DD). Included from the top-level CMakeLists.txt.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE packaging/changelog)
file(STRINGS LICENSE licence_copyright REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
if(NOT licence_copyright MATCHES "^Copyright \\(c\\) ([0-9]+ .+)$")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(KHAYYAM_COPYRIGHT ${CMAKE_MATCH_1})
# The changelog is written by hand, release by release: its newest entry
# must be this version's.
file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
if(NOT changelog_top MATCHES "^khayyam-pascal \\(${version_pattern}\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}: add its entry")
endif()
file(STRINGS packaging/changelog changelog_signoff REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_signoff MATCHES "^ -- .*>  (.*)$")
    message(FATAL_ERROR "packaging/changelog's newest entry has no sign-off line \" -- NAME <MAIL>  DATE\"")
endif()
# The same moment in seconds since 1970 (UTC), as dpkg-parsechangelog gives
# it: the packages' time stamps when SOURCE_DATE_EPOCH is not set.
include(${CMAKE_CURRENT_LIST_DIR}/release_time.cmake)
khayyam_release_time("${CMAKE_MATCH_1}" KHAYYAM_RELEASE_EPOCH KHAYYAM_RELEASE_DATE release_time_error)
if(release_time_error)
    message(FATAL_ERROR "packaging/changelog's newest entry is not dated as RFC 2822 dates: ${release_time_error}")
endif()
