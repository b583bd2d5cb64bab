"""Runs the launched-program tests: each program started as the README says,
on a private X server, driven by X input events. Usage: run.py [tarvik|pendrax|omsley]..."""

import sys
import time
import traceback

import launched

PROGRAMS = ("tarvik", "pendrax", "omsley")


def main(argv):
    chosen = argv or list(PROGRAMS)
    failed = []
    started = time.monotonic()
    for name in chosen:
        module = __import__(name)
        session = launched.Session(name)
        t0 = time.monotonic()
        try:
            session.start_x()
            module.run(session)
            print("ok   %s (%.1f s)" % (name, time.monotonic() - t0))
        except Exception as e:
            text = ""
            app = getattr(session, "app", None)
            if app is not None:
                text = launched.dump(app)
            detail = str(e) if isinstance(e, launched.Failure) else traceback.format_exc()
            session.report(detail, text)
            failed.append(name)
        finally:
            session.stop_all()
    print("launched-program tests: %d of %d passed in %.1f s" % (len(chosen) - len(failed), len(chosen),
                                                                 time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
