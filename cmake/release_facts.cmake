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
if(NOT changelog_signoff MATCHES "  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+][0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "packaging/changelog's newest entry has no date, time and zone in its sign-off line")
endif()
set(date_parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5}
    ${CMAKE_MATCH_6} ${CMAKE_MATCH_7} ${CMAKE_MATCH_8})
# Each figure without a leading zero, which math() would not take.
list(TRANSFORM date_parts REPLACE "^([-+]?)0([0-9])$" "\\1\\2")
list(GET date_parts 0 day)
list(GET date_parts 2 year)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET date_parts 1 month_name)
list(FIND months ${month_name} month)
if(month LESS 0)
    message(FATAL_ERROR "packaging/changelog's newest entry is dated in no month of the year")
endif()
# The same moment in seconds since 1970 (UTC), as dpkg-parsechangelog gives
# it: the packages' time stamps when SOURCE_DATE_EPOCH is not set. Days
# from the civil date, with years counted from March, so that the leap day
# ends them.
set(year_from_march ${year})
if(month LESS 2)
    math(EXPR year_from_march "${year} - 1")
endif()
math(EXPR year_of_era "${year_from_march} % 400")
math(EXPR day_of_year "(153 * ((${month} + 10) % 12) + 2) / 5 + ${day} - 1")
math(EXPR days "(${year_from_march} / 400) * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4
    - ${year_of_era} / 100 + ${day_of_year} - 719468")
list(GET date_parts 3 hours)
list(GET date_parts 4 minutes)
list(GET date_parts 5 seconds)
list(GET date_parts 6 zone_hours)
list(GET date_parts 7 zone_minutes)
string(REPLACE "+" "" zone_hours ${zone_hours})
if(zone_hours LESS 0)
    math(EXPR zone_minutes "0 - ${zone_minutes}")
endif()
math(EXPR KHAYYAM_RELEASE_EPOCH "${days} * 86400 + ${hours} * 3600 + ${minutes} * 60 + ${seconds}
    - ${zone_hours} * 3600 - ${zone_minutes} * 60")
string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
math(EXPR month "${month} + 101")
string(SUBSTRING ${month} 1 2 month)
set(KHAYYAM_RELEASE_DATE ${year}-${month}-${day})
