// A module with nothing in it but one function: the about tests load copies of it.
extern "C" int about_probe_answer()
{
    return 42;
}
