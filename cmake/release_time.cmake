# The moment of a changelog's sign-off date ("Wed, 23 Dec 2026 12:00:00
# +0000", as RFC 2822 writes it): included by cmake/release_facts.cmake, and
# by its test, which runs it with cmake -P over a table of dates.
#
# khayyam_release_time(TEXT EPOCH DATE ERROR) sets EPOCH to the seconds
# since 1970 (UTC, negative before it), DATE to the day as written
# (YYYY-MM-DD) and ERROR to "" or, for a date that is not one, to what is
# wrong with it, naming the field.

set(khayyam_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(khayyam_weekday_names Thu Fri Sat Sun Mon Tue Wed)

# Each field's form and bound: ERROR is the error naming the first one
# wrong, or "", FIELDS the eight fields, weekday to zone.
function(khayyam_release_fields text fields error)
    set(problem "")
    if(NOT text MATCHES "^([^ ,]*), ([^ ]*) ([^ ]*) ([^ ]*) ([^ :]*):([^ :]*):([^ ]*) ([^ ]*)$")
        set(${error} "\"${text}\" is not of the form \"Wed, 23 Dec 2026 12:00:00 +0000\"" PARENT_SCOPE)
        return()
    endif()
    foreach(index RANGE 1 8)
        set(field_${index} "${CMAKE_MATCH_${index}}")
        list(APPEND found "${CMAKE_MATCH_${index}}")
    endforeach()
    set(${fields} "${found}" PARENT_SCOPE)
    list(FIND khayyam_weekday_names "${field_1}" weekday)
    list(FIND khayyam_month_names "${field_3}" month)
    if(weekday LESS 0)
        set(problem "the weekday \"${field_1}\" is none of Mon to Sun")
    elseif(NOT field_2 MATCHES "^[0-9][0-9]?$")
        set(problem "the day \"${field_2}\" is not one or two digits")
    elseif(month LESS 0)
        set(problem "the month \"${field_3}\" is none of Jan to Dec")
    elseif(NOT field_4 MATCHES "^[0-9][0-9][0-9][0-9]$")
        set(problem "the year \"${field_4}\" is not four digits")
    elseif(field_4 LESS 1900)
        set(problem "the year ${field_4} is before 1900, where the format's years begin")
    elseif(NOT field_5 MATCHES "^([01][0-9]|2[0-3])$")
        set(problem "the hour \"${field_5}\" is not 00 to 23")
    elseif(NOT field_6 MATCHES "^[0-5][0-9]$")
        set(problem "the minute \"${field_6}\" is not 00 to 59")
    elseif(NOT field_7 MATCHES "^[0-5][0-9]$")
        set(problem "the second \"${field_7}\" is not 00 to 59")
    elseif(NOT field_8 MATCHES "^[-+][0-9][0-9][0-5][0-9]$")
        set(problem "the zone \"${field_8}\" is not a sign, two digits of hours and 00 to 59 minutes")
    elseif(field_8 MATCHES "^[+]1[4-9]" AND NOT field_8 STREQUAL "+1400" OR field_8 MATCHES "^-1[2-9]"
            AND NOT field_8 STREQUAL "-1200" OR field_8 MATCHES "^.[2-9]")
        set(problem "the zone ${field_8} is beyond the world's, -1200 to +1400")
    endif()
    set(${error} "${problem}" PARENT_SCOPE)
endfunction()

# Days since 1970-01-01 of a civil date, in DAYS, with years counted from
# March, so that the leap day ends them: month 0 is January, and to the
# arithmetic's March-based count 10.
function(khayyam_days year month day days_variable)
    set(year_from_march ${year})
    if(month LESS 2)
        math(EXPR year_from_march "${year} - 1")
    endif()
    math(EXPR year_of_era "${year_from_march} % 400")
    math(EXPR day_of_year "(153 * ((${month} + 10) % 12) + 2) / 5 + ${day} - 1")
    math(EXPR days "(${year_from_march} / 400) * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4
        - ${year_of_era} / 100 + ${day_of_year} - 719468")
    set(${days_variable} ${days} PARENT_SCOPE)
endfunction()

function(khayyam_release_time text epoch_variable date_variable error_variable)
    set(${epoch_variable} "" PARENT_SCOPE)
    set(${date_variable} "" PARENT_SCOPE)
    khayyam_release_fields("${text}" fields problem)
    set(${error_variable} "${problem}" PARENT_SCOPE)
    if(problem)
        return()
    endif()
    # The zone as its sign, hours and minutes.
    list(GET fields 7 zone)
    string(REGEX REPLACE "^(.)(..)(..)$" "\\1;\\2;\\3" zone "${zone}")
    list(REMOVE_AT fields 7)
    list(APPEND fields ${zone})
    # Each figure without its leading zeros, which math() would read as octal.
    list(TRANSFORM fields REPLACE "^0+([0-9])" "\\1")
    foreach(field IN ITEMS weekday day month_name year hours minutes seconds sign zone_hours zone_minutes)
        list(POP_FRONT fields ${field})
    endforeach()
    list(FIND khayyam_month_names ${month_name} month)
    # The month's length: the days from its first to the next month's.
    khayyam_days(${year} ${month} 1 month_start)
    math(EXPR next_year "${year} + (${month} + 1) / 12")
    math(EXPR next_month "(${month} + 1) % 12")
    khayyam_days(${next_year} ${next_month} 1 next_month_start)
    math(EXPR month_length "${next_month_start} - ${month_start}")
    if(day LESS 1 OR day GREATER month_length)
        set(${error_variable} "the day ${day} is not a day of ${month_name} ${year}" PARENT_SCOPE)
        return()
    endif()
    math(EXPR days "${month_start} + ${day} - 1")
    # 1970-01-01 was a Thursday.
    math(EXPR weekday_index "(${days} % 7 + 7) % 7")
    list(GET khayyam_weekday_names ${weekday_index} true_weekday)
    if(NOT weekday STREQUAL true_weekday)
        set(${error_variable} "${day} ${month_name} ${year} is a ${true_weekday}, not a ${weekday}" PARENT_SCOPE)
        return()
    endif()
    math(EXPR zone_seconds "${sign}(${zone_hours} * 3600 + ${zone_minutes} * 60)")
    math(EXPR moment "${days} * 86400 + ${hours} * 3600 + ${minutes} * 60 + ${seconds} - ${zone_seconds}")
    set(${epoch_variable} ${moment} PARENT_SCOPE)
    math(EXPR month "${month} + 101")
    math(EXPR day "${day} + 100")
    string(SUBSTRING ${month} 1 2 month)
    string(SUBSTRING ${day} 1 2 day)
    set(${date_variable} ${year}-${month}-${day} PARENT_SCOPE)
endfunction()
