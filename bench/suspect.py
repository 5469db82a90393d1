"""The rule every bench with a floor keeps: a figure below its own floor ends the run as suspect."""
import sys


def fail_if_below_floor(ratios: dict[str, float]) -> None:
    """Exits with an error naming each ratio below 1: the product beat the floor measured beside it, so
    that floor measured something other than the product's road (a cold start, other text, other work)."""
    low = [f"{name} {ratio:.2f}" for name, ratio in ratios.items() if ratio < 1]
    if low:
        sys.exit(f"SUSPECT: below the floor of the same run: {', '.join(low)}; check the floor and rerun")
