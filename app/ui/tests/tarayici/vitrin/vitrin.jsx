// A test page that shows every scene of the release-notes window, the one
// no item uses included, and every list icon, each in its own box.
import { render } from 'preact';
import '../../../src/stil.css';
import '../../../src/yenilikler.css';
import { Sahne, sahneler, simgeler } from '../../../src/sahneler.jsx';

function Vitrin() {
  return (
    <div class="vitrin" style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 520px)', paddingBottom: '14px' }}>
      {Object.keys(sahneler).map((simge) => (
        <div key={simge} class="yh-sahne-kutu" data-vitrin={simge} style={{ width: '472px' }}>
          <Sahne simge={simge} duraklat={false} />
        </div>
      ))}
      <div class="vitrin-simgeler" style={{ display: 'flex', gap: '10px', padding: '14px 24px', gridColumn: '1 / -1' }}>
        {Object.entries(simgeler).map(([simge, { renk, cizim }]) => (
          <span key={simge} class="yn-simge" data-simge={simge} style={{ '--simge-renk': renk }}>
            <svg width="19" height="19" viewBox="0 0 24 24">
              {cizim}
            </svg>
          </span>
        ))}
      </div>
    </div>
  );
}

render(<Vitrin />, document.getElementById('root'));
