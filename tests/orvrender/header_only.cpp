// Compiles the public interface on its own: the umbrella header must need nothing else.
#include <orv/orvrender.h>

int main()
{
    orvMatrix m;
    orvVector v(1.0, 2.0, 3.0);
    orvOptions* options = nullptr;
    orvScene_api* api = nullptr;
    (void)options;
    (void)api;
    return (m.m[0] == 1.0 && v.y == 2.0 && ORV_TYPE_SHADER_LIST == 32779) ? 0 : 1;
}
