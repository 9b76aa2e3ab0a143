// Deep copies between trees (also within one tree), without recursion. The
// number of members or elements of each source container is taken when its
// copy starts, so copying a container into itself ends.
#pragma once

class _lvJsonObject;
class _lvJsonValue;
class LogBase;

namespace lvjson {

// Appends to dest a copy of every member of src: names and strings decoded
// and escaped again, numbers and literals as their text, objects and arrays
// copied whole. Members that cannot be copied are passed over; true.
bool copyMembers(_lvJsonObject& src, _lvJsonObject& dest, LogBase& log);
// The same for the elements of two array values.
bool copyElements(_lvJsonValue& src, _lvJsonValue& dest, LogBase& log);

}  // namespace lvjson
