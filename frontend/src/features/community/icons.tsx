// Line icons of the community view: a 24-unit square, stroke 2, round caps and joins.
import { Icon } from "../../lib/icons";

export const ClockIcon = () => (
  <Icon>
    <circle cx="12" cy="12" r="10" />
    <path d="M12 6v6l4 2" />
  </Icon>
);

export const TrendingIcon = () => (
  <Icon>
    <path d="M23 6l-9.5 9.5-5-5L1 18" />
    <path d="M17 6h6v6" />
  </Icon>
);

export const RefreshIcon = () => (
  <Icon>
    <path d="M23 4v6h-6M1 20v-6h6" />
    <path d="M3.51 9a9 9 0 0 1 14.85-3.36L23 10M1 14l4.64 4.36A9 9 0 0 0 20.49 15" />
  </Icon>
);

/** Concentric circles with a check mark: the drawing of the update notice. */
export const UpdateIllustration = () => (
  <svg width="120" height="120" viewBox="0 0 120 120" fill="none" aria-hidden="true">
    <circle cx="60" cy="60" r="56" stroke="currentColor" strokeOpacity="0.15" strokeWidth="2" />
    <circle cx="60" cy="60" r="42" stroke="currentColor" strokeOpacity="0.3" strokeWidth="2" />
    <circle cx="60" cy="60" r="28" fill="currentColor" fillOpacity="0.12" stroke="currentColor" strokeWidth="2" />
    <path d="M48 60l8 8 16-16" stroke="currentColor" strokeWidth="4" strokeLinecap="round" strokeLinejoin="round" />
  </svg>
);
