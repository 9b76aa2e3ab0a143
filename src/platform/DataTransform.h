// An in-place, length-preserving byte transform: the decoder a byte source
// runs over what it reads, and the encoder a byte sink runs over what it
// writes. The archive ciphers implement it; the base changes nothing.
#pragma once

class LogBase;

class DataTransform {
public:
    virtual ~DataTransform() {}

    virtual bool _transformDecode(unsigned char* /*data*/, unsigned /*length*/, LogBase& /*log*/) { return true; }
    virtual bool _transformEncode(unsigned char* /*data*/, unsigned /*length*/, LogBase& /*log*/) { return true; }
};
