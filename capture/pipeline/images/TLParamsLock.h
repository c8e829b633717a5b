// The transport-layer parameter lock: "TLParamsLocked" of a GenTL port held at 1 for the guard's life.
#pragma once

class CGenTLPort;

class CTLParamsLock {
public:
    // Writes 1; a failure is thrown to the creator.
    explicit CTLParamsLock(CGenTLPort& port);
    // Writes 0 and never throws: a failure is reported as "Failed unlocking nodemap.".
    ~CTLParamsLock();
    CTLParamsLock(const CTLParamsLock&) = delete;
    CTLParamsLock& operator=(const CTLParamsLock&) = delete;

private:
    CGenTLPort& m_port;
};
