/*
 * Keeps the state of one orientation sensor and serves both sides of it: programs register a
 * handler through the exported C functions, and the platform sets or turns the orientation. A turn
 * stores the value and then passes it to the handler on a separate thread. Changing the sensor's
 * presence also adds or removes its built-in library. All of this shares one Sensor behind a lock
 * that is not recursive.
 */
#include "platform/orientation.h"

#include <mutex>
#include <thread>

#include "platform/modules.h"

namespace {

struct Sensor {
    std::mutex lock;
    SmiOrientationChangeHandler handler = nullptr;
    int value = platform::kOrientationUpright;
    bool present = true;
    bool serviceRunning = true;
};

Sensor& S() {
    static Sensor* sensor = new Sensor;
    return *sensor;
}

// The library is built in (modules.cpp) and taken away while the sensor is absent.
void Publish(bool present) {
    if (present) {
        platform::RegisterBuiltinModule(
            u"SamsungMobilesdk_1.dll",
            {{"SmiOrientationRegisterOnChangeHandler", reinterpret_cast<void*>(&SmiOrientationRegisterOnChangeHandler)},
             {"SmiOrientationUnregisterOnChangeHandler",
              reinterpret_cast<void*>(&SmiOrientationUnregisterOnChangeHandler)}});
    } else {
        platform::UnregisterBuiltinModule(u"SamsungMobilesdk_1.dll");
    }
}

}  // namespace

extern "C" int SmiOrientationRegisterOnChangeHandler(SmiOrientationChangeHandler handler) {
    Sensor& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.serviceRunning) return 6;
    s.handler = handler;
    return 0;
}

extern "C" int SmiOrientationUnregisterOnChangeHandler() {
    Sensor& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.handler = nullptr;
    return 0;
}

// The sensor's service library "SmiSensorServer_1" (prefix "SSS").
extern "C" DWORD SSS_Init(DWORD) {
    Sensor& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // The service cannot be started while the sensor is absent.
    if (!s.present) return 0;
    s.serviceRunning = true;
    return 1;
}

extern "C" BOOL SSS_Deinit(DWORD) {
    Sensor& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.serviceRunning = false;
    // The handler goes with the service, so a program registers again after the next SSS_Init.
    s.handler = nullptr;
    return TRUE;
}

namespace platform {

void SetDeviceOrientation(int value) {
    Sensor& s = S();
    SmiOrientationChangeHandler handler;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.value = value;
        // Copied under the lock and called after it is released, so the handler may itself
        // register, unregister or ask for the orientation without deadlock.
        handler = s.handler;
    }
    if (!handler) return;
    std::thread sensorThread([handler, value] { handler(value); });
    // The handler has returned by the time this function does.
    sensorThread.join();
}

int DeviceOrientation() {
    Sensor& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.value;
}

void TurnDevice() {
    int next = kOrientationUpright;
    switch (DeviceOrientation()) {
    case kOrientationUpright: next = kOrientationRight; break;
    case kOrientationRight: next = kOrientationUpsideDown; break;
    case kOrientationUpsideDown: next = kOrientationLeft; break;
    // Left closes the circle, and a value outside the four also goes back to upright.
    default: next = kOrientationUpright; break;
    }
    SetDeviceOrientation(next);
}

void SetOrientationSensor(bool present, bool serviceRunning) {
    Sensor& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.present = present;
        s.serviceRunning = serviceRunning;
        if (!present || !serviceRunning) s.handler = nullptr;
    }
    // Publishing takes the module table's lock, so the sensor's is released first. A DllMain that
    // registers a handler takes the two the other way round, and nesting them here could deadlock.
    Publish(present);
}

bool OrientationHandlerRegistered() {
    Sensor& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.handler != nullptr;
}

}  // namespace platform
