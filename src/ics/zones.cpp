/*
 * Finds libical's built-in zone for a name by trying four readings in turn: the name as it stands,
 * its tails after a slash, a Windows name, and a display name with an offset. The later ones use
 * ICU to get an Olson name, and builtin has the last word, so a zone ICU knows but libical lacks
 * is not a hit. zone_named keeps each outcome in a static map without a lock, so calls must not
 * overlap between threads.
 */
#include "ics/zones.h"

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace ics {
namespace {

icaltimezone* builtin(const std::string& name) {
    // Lets the callers pass whatever they cut out: a name ending in a slash gives by_tail an empty
    // tail, which is no zone.
    if (name.empty() || name.size() > 200) return nullptr;
    return icaltimezone_get_builtin_timezone(name.c_str());
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// "/vendor/version/Area/Place": the first tail after a slash that names a zone.
icaltimezone* by_tail(const std::string& name) {
    // Longest tail first: "/mozilla.org/20070129_1/America/New_York" is tried from
    // "mozilla.org/..." on, then from "20070129_1/...", and "America/New_York" is found third.
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
        if (icaltimezone* z = builtin(name.substr(at + 1))) return z;
    return nullptr;
}

icaltimezone* by_windows_name(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString id;
    icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(name), nullptr, id, status);
    // A name ICU has no mapping for is no error: status stays a success and id is bogus, so both
    // are checked.
    return U_SUCCESS(status) && !id.isBogus() && id.length() ? builtin(utf8(id)) : nullptr;
}

// The standard offset of a zone, in minutes.
std::optional<int> raw_offset(const std::string& olson) {
    std::unique_ptr<icu::TimeZone> z(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(olson)));
    // For a name it does not know, ICU returns its unknown zone, with offset 0. Without this test
    // such a name would pass for one at UTC.
    if (!z || *z == icu::TimeZone::getUnknown()) return std::nullopt;
    // ICU counts in milliseconds and leaves summer time out: 19800000 becomes 330.
    return z->getRawOffset() / 60000;
}

// "(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi" or "(GMT-05:00) Eastern Time (US & Canada)".
icaltimezone* by_display_name(const std::string& name) {
    int hours = 0, minutes = 0, used = 0;
    char sign = 0;
    if ((name.rfind("(UTC", 0) != 0 && name.rfind("(GMT", 0) != 0)) return nullptr;
    std::string rest;
    if (name.size() > 5 && name[4] == ')') {  // "(UTC) Dublin, Edinburgh, Lisbon, London"
        rest = name.substr(5);
    } else if (std::sscanf(name.c_str() + 4, "%c%2d:%2d)%n", &sign, &hours, &minutes, &used) == 3 && used > 0 &&
               (sign == '+' || sign == '-')) {
        // used is set only once the closing bracket has matched. For "(UTC+05:30) Chennai" it is
        // 7, so the rest starts at 11, after the bracket.
        rest = name.substr(4 + static_cast<size_t>(used));
    } else {
        return nullptr;
    }
    // The sign covers the minutes as well: "-03:30" is -210. For a bare "(UTC)" all parts are
    // still 0.
    int offset = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    size_t first = rest.find_first_not_of(' ');
    if (first == std::string::npos) return nullptr;
    rest = rest.substr(first);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZoneNames> names(icu::TimeZoneNames::createInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status) || !names) return nullptr;
    auto fits = [&](const std::string& olson) -> icaltimezone* {
        // raw_offset's empty result equals no number, so an unknown zone never fits.
        return raw_offset(olson) == offset ? builtin(olson) : nullptr;
    };
    // A zone's English name, less what follows it in brackets: "Eastern Time".
    std::string plain = rest.substr(0, rest.find(" ("));
    std::unique_ptr<icu::StringEnumeration> metazones(names->getAvailableMetaZoneIDs(status));
    for (const icu::UnicodeString* mz; U_SUCCESS(status) && metazones && (mz = metazones->snext(status));) {
        icu::UnicodeString generic, standard, reference;
        names->getMetaZoneDisplayName(*mz, UTZNM_LONG_GENERIC, generic);
        names->getMetaZoneDisplayName(*mz, UTZNM_LONG_STANDARD, standard);
        // Either name will do: "Eastern Time" is a generic name, "Eastern Standard Time" a
        // standard one.
        if (utf8(generic) != plain && utf8(standard) != plain) continue;
        // "001" is the region code for the world, so this asks for the metazone's main zone. If
        // its offset differs from the one given, the search goes on.
        names->getReferenceZoneID(*mz, "001", reference);
        if (icaltimezone* z = fits(utf8(reference))) return z;
    }
    // Else the first city it lists that is a zone's own, at that offset.
    std::map<std::string, std::string> zone_of_city;
    // A failure while walking the metazones must not stop the search by city.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> zones(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    for (const icu::UnicodeString* id; U_SUCCESS(status) && zones && (id = zones->snext(status));) {
        icu::UnicodeString city;
        names->getExemplarLocationName(*id, city);
        // emplace keeps the first zone when two share a city name.
        if (!city.isBogus() && city.length()) zone_of_city.emplace(utf8(city), utf8(*id));
    }
    // Takes the list from left to right, each city without the spaces around it: "Chennai", then
    // "Kolkata", and so on until one is known at the right offset.
    for (size_t at = 0; at < plain.size();) {
        size_t comma = plain.find(',', at);
        std::string city = plain.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t a = city.find_first_not_of(' '), b = city.find_last_not_of(' ');
        if (a != std::string::npos) city = city.substr(a, b - a + 1);
        if (auto it = zone_of_city.find(city); it != zone_of_city.end())
            if (icaltimezone* z = fits(it->second)) return z;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return nullptr;
}

}  // namespace

icaltimezone* zone_named(const std::string& name) {
    static std::map<std::string, icaltimezone*> known;  // ICU's tables are walked once a name
    if (auto it = known.find(name); it != known.end()) return it->second;
    icaltimezone* z = builtin(name);
    if (!z) z = by_tail(name);
    if (!z) z = by_windows_name(name);
    if (!z) z = by_display_name(name);
    // A null is kept as well, so a name that means nothing is not searched for again. Once 1000
    // names are held, new ones are still resolved, but anew at each call.
    if (known.size() < 1000) known.emplace(name, z);
    return z;
}

}  // namespace ics
