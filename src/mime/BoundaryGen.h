// Boundaries of new multipart bodies: twelve hyphens and 24 digits.
#pragma once

class StringBuffer;

class BoundaryGen {
public:
    virtual ~BoundaryGen() {}

    // Empties out and writes a fresh boundary into it.
    static void generateBoundary(StringBuffer& out);
    static void generateBoundary2(StringBuffer& out);
};
