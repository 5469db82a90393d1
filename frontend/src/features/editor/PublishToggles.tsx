// The footer's team and community toggles: signed out, turning one on asks for a sign-in instead.
import { PeopleIcon } from "../../lib/icons";
import { GlobeIcon } from "./icons";

interface PublishTogglesProps {
  selectedTeam?: { id: string; name: string } | null;
  offerCommunity?: boolean;
  publishToTeam: boolean;
  publishToCommunity: boolean;
  onToggleTeam: () => void;
  onToggleCommunity: () => void;
}

export function PublishToggles({ selectedTeam, offerCommunity, publishToTeam, publishToCommunity, onToggleTeam, onToggleCommunity }: PublishTogglesProps) {
  return (
    <div className="publish-toggles">
      {selectedTeam && (
        <button
          type="button"
          className={publishToTeam ? "publish-toggle team active" : "publish-toggle team"}
          title={`${publishToTeam ? "Published to " : "Share to "}${selectedTeam.name}`}
          onClick={onToggleTeam}
        >
          <PeopleIcon /> Team
        </button>
      )}
      {offerCommunity && (
        <button
          type="button"
          className={publishToCommunity ? "publish-toggle community active" : "publish-toggle community"}
          title={publishToCommunity ? "Published to Community" : "Share to Community"}
          onClick={onToggleCommunity}
        >
          <GlobeIcon /> Community
        </button>
      )}
    </div>
  );
}
