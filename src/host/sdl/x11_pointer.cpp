#include "host/sdl/x11_pointer.h"

#include <cmath>
#include <cstdlib>

#if TAVRO_HAS_X11
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#endif

bool RawPointerMotion(RawPointerDevice& device, unsigned long time, const bool has[2],
                      const double v[2], double* dx, double* dy) {
    if (device.seen && time == device.lastTime && (!has[0] || v[0] == device.last[0]) &&
        (!has[1] || v[1] == device.last[1]))
        return false;  // the same event twice
    device.seen = true;
    device.lastTime = time;
    double* const out[2] = {dx, dy};
    for (int i = 0; i < 2; ++i) {
        if (!has[i]) continue;  // a place's missing axis keeps its last value
        if (!device.positions) {
            // Motion as it comes, whole counts, as a mouse's are.
            *out[i] += std::trunc(v[i]);
        } else if (device.hasLast[i]) {
            const double range = device.max[i] - device.min[i];
            const double scale = range > 0 && device.screen[i] > 0 ? device.screen[i] / range : 1.0;
            const double move = (v[i] - device.last[i]) * scale + device.carry[i];
            const double whole = std::trunc(move);
            device.carry[i] = move - whole;
            *out[i] += whole;
        }
        device.last[i] = v[i];
        device.hasLast[i] = true;
    }
    return true;
}

bool RawPointerLooksLikePlaces(RawPointerDevice& device, const double v[2], int pointerX,
                               int pointerY) {
    if (device.positions) return false;
    const bool onPointer = static_cast<int>(v[0]) == pointerX &&
                           static_cast<int>(v[1]) == pointerY &&
                           (std::abs(pointerX) >= 2 || std::abs(pointerY) >= 2);
    if (!onPointer) {
        device.matches = 0;
        return false;
    }
    if (++device.matches >= 2) {
        device.positions = true;
        device.carry[0] = device.carry[1] = 0;
    }
    return true;
}

#if TAVRO_HAS_X11

namespace {

struct Listener {
    Display* display = nullptr;
    int opcode = 0;
    std::map<int, RawPointerDevice> devices;  // by the X server's device id
};
Listener listener;

int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The device's axes 0 and 1 (x and y): absolute ones are places, with the
// range they span over the screen.
RawPointerDevice Describe(int id) {
    RawPointerDevice device;
    Display* const d = listener.display;
    device.screen[0] = DisplayWidth(d, DefaultScreen(d));
    device.screen[1] = DisplayHeight(d, DefaultScreen(d));
    // A device unplugged since its event answers with an error, which must
    // not reach the handler that ends the program.
    int count = 0;
    XSync(d, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    XIDeviceInfo* info = XIQueryDevice(d, id, &count);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (!info) return device;
    bool absolute = false;
    for (int c = 0; c < info->num_classes; ++c) {
        if (info->classes[c]->type != XIValuatorClass) continue;
        const auto* axis = reinterpret_cast<const XIValuatorClassInfo*>(info->classes[c]);
        if (axis->number < 0 || axis->number > 1) continue;
        if (axis->mode == XIModeAbsolute) absolute = true;
        device.min[axis->number] = axis->min;
        device.max[axis->number] = axis->max;
    }
    XIFreeDeviceInfo(info);
    device.positions = absolute;
    return device;
}

}  // namespace

bool X11PointerStart(const std::string& name) {
    if (listener.display) return true;
    Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d) return false;
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &listener.opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2) {
        XCloseDisplay(d);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawMotion);
    unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask hierarchy{XIAllDevices, sizeof hierarchyBits, hierarchyBits};
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {mask, hierarchy};
    if (XISelectEvents(d, DefaultRootWindow(d), masks, 2) != Success) {
        XCloseDisplay(d);
        return false;
    }
    XSync(d, False);
    listener.display = d;
    return true;
}

bool X11PointerStarted() { return listener.display != nullptr; }

void X11PointerForget() {
    for (auto& [id, device] : listener.devices) {
        device.seen = device.hasLast[0] = device.hasLast[1] = false;
        device.carry[0] = device.carry[1] = 0;
        device.matches = 0;
    }
}

bool X11PointerRead(int* dx, int* dy) {
    *dx = *dy = 0;
    Display* const d = listener.display;
    if (!d) return false;
    XSync(d, False);
    bool any = false;
    double total[2] = {0, 0};
    struct Read {
        double motion[2] = {0, 0};
    };
    std::map<int, Read> reads;  // this read's motion, by device
    int lastId = -1;
    double lastValues[2] = {0, 0};
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        XGenericEventCookie* cookie = &e.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != listener.opcode ||
            !XGetEventData(d, cookie))
            continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            listener.devices.clear();  // ids may now name other devices
        } else if (cookie->evtype == XI_RawMotion) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            auto found = listener.devices.find(raw->sourceid);
            if (found == listener.devices.end())
                found = listener.devices.emplace(raw->sourceid, Describe(raw->sourceid)).first;
            bool has[2] = {false, false};
            double v[2] = {0, 0};
            const double* value = raw->raw_values;
            for (int bit = 0; bit < raw->valuators.mask_len * 8; ++bit) {
                if (!XIMaskIsSet(raw->valuators.mask, bit)) continue;
                if (bit < 2) {
                    has[bit] = true;
                    v[bit] = *value;
                }
                ++value;
            }
            Read& read = reads[raw->sourceid];
            if (RawPointerMotion(found->second, raw->time, has, v, &read.motion[0],
                                 &read.motion[1])) {
                any = true;
                lastId = raw->sourceid;
                lastValues[0] = has[0] ? v[0] : found->second.last[0];
                lastValues[1] = has[1] ? v[1] : found->second.last[1];
            }
        }
        XFreeEventData(d, cookie);
    }
    // Whether the last device's values were the pointer's place.
    int heldBack = -1;
    if (lastId >= 0) {
        Window root = 0, child = 0;
        int x = 0, y = 0, winX = 0, winY = 0;
        unsigned buttons = 0;
        if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &winX, &winY, &buttons) &&
            RawPointerLooksLikePlaces(listener.devices[lastId], lastValues, x, y))
            heldBack = lastId;
    }
    for (const auto& [id, read] : reads) {
        if (id == heldBack) continue;
        total[0] += read.motion[0];
        total[1] += read.motion[1];
    }
    *dx = static_cast<int>(total[0]);
    *dy = static_cast<int>(total[1]);
    return any;
}

#else

bool X11PointerStart(const std::string&) { return false; }
bool X11PointerStarted() { return false; }
void X11PointerForget() {}
bool X11PointerRead(int* dx, int* dy) {
    *dx = *dy = 0;
    return false;
}

#endif
